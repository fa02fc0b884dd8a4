<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>StatusInfo</name>
    <message>
        <source>mediaGroupTitle</source>
        <translation>Medium</translation>
    </message>
    <message>
        <source>percent0</source>
        <translation>0%</translation>
    </message>
    <message>
        <source>percent50</source>
        <translation>50%</translation>
    </message>
    <message>
        <source>percent100</source>
        <translation>100%</translation>
    </message>
    <message>
        <source>statusGroupTitle</source>
        <translation>Druckerstatus</translation>
    </message>
    <message>
        <source>totalCountGroupTitle</source>
        <translation>Drucke gesamt</translation>
    </message>
    <message>
        <source>serialNoGroupTitle</source>
        <translation>Seriennummer</translation>
    </message>
    <message>
        <source>update</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>firmVersionGroupTitle</source>
        <translation>Firmware-Version</translation>
    </message>
    <message>
        <source>st_00000</source>
        <translation>Bereit</translation>
    </message>
    <message>
        <source>st_00001</source>
        <translation>Druckt</translation>
    </message>
    <message>
        <source>st_00500</source>
        <translation>Kühlt ab</translation>
    </message>
    <message>
        <source>st_00900</source>
        <translation>Bereit (Standby)</translation>
    </message>
    <message>
        <source>st_01000</source>
        <translation>Abdeckung offen</translation>
    </message>
    <message>
        <source>st_01010</source>
        <translation>Abfallbehälter fehlt</translation>
    </message>
    <message>
        <source>st_01100</source>
        <translation>Kein Papier</translation>
    </message>
    <message>
        <source>st_01200</source>
        <translation>Farbband leer</translation>
    </message>
    <message>
        <source>st_01300</source>
        <translation>Papierstau</translation>
    </message>
    <message>
        <source>st_01400</source>
        <translation>Farbbandfehler</translation>
    </message>
    <message>
        <source>st_01500</source>
        <translation>Papierfehler</translation>
    </message>
    <message>
        <source>st_01600</source>
        <translation>Systemfehler</translation>
    </message>
    <message>
        <source>st_02000</source>
        <translation>Systemfehler (2000)</translation>
    </message>
    <message>
        <source>st_02100</source>
        <translation>Systemfehler (2100)</translation>
    </message>
    <message>
        <source>st_02200</source>
        <translation>Systemfehler (2200)</translation>
    </message>
    <message>
        <source>st_02300</source>
        <translation>Systemfehler (2300)</translation>
    </message>
    <message>
        <source>st_02400</source>
        <translation>Systemfehler (2400)</translation>
    </message>
    <message>
        <source>st_02500</source>
        <translation>Systemfehler (2500)</translation>
    </message>
    <message>
        <source>st_02600</source>
        <translation>Systemfehler (2600)</translation>
    </message>
    <message>
        <source>st_02610</source>
        <translation>Systemfehler (2610)</translation>
    </message>
    <message>
        <source>st_02700</source>
        <translation>Systemfehler (2700)</translation>
    </message>
    <message>
        <source>st_02800</source>
        <translation>Systemfehler (2800)</translation>
    </message>
    <message>
        <source>st_03000</source>
        <translation>Systemfehler (3000)</translation>
    </message>
    <message>
        <source>st_99999</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>ms_00001</source>
        <translation>Der Drucker ist druckbereit.</translation>
    </message>
    <message>
        <source>ms_00002</source>
        <translation>Der Drucker druckt.</translation>
    </message>
    <message>
        <source>ms_00003</source>
        <translation>Der Druckkopf kühlt ab. Der Druck wird gleich fortgesetzt.</translation>
    </message>
    <message>
        <source>ms_00004</source>
        <translation>Der Drucker ist beschäftigt. Bitte warten.</translation>
    </message>
    <message>
        <source>ms_00005</source>
        <translation>Der Drucker ist im Standby. Er wird aktiv, sobald ein Auftrag eintrifft.</translation>
    </message>
    <message>
        <source>ms_00006</source>
        <translation>Der Drucker ist nicht angeschlossen oder ausgeschaltet.</translation>
    </message>
    <message>
        <source>ms_00100</source>
        <translation>Schließen Sie die Abdeckung des Druckers.</translation>
    </message>
    <message>
        <source>ms_00101</source>
        <translation>Setzen Sie den Abfallbehälter wieder in den Drucker ein.</translation>
    </message>
    <message>
        <source>ms_00102</source>
        <translation>Legen Sie Papier ein.</translation>
    </message>
    <message>
        <source>ms_00103</source>
        <translation>Das Farbband ist verbraucht. Legen Sie ein neues Farbband ein.</translation>
    </message>
    <message>
        <source>ms_00104</source>
        <translation>Papierstau. Öffnen Sie die Abdeckung und entfernen Sie das Papier.</translation>
    </message>
    <message>
        <source>ms_00105</source>
        <translation>Prüfen Sie, ob das Farbband richtig eingelegt ist.</translation>
    </message>
    <message>
        <source>ms_00106</source>
        <translation>Prüfen Sie, ob das Papier richtig eingelegt ist.</translation>
    </message>
    <message>
        <source>ms_00107</source>
        <translation>Schalten Sie den Drucker aus und wieder ein.</translation>
    </message>
    <message>
        <source>ms_00108</source>
        <translation>Das eingelegte Medium wird nicht erkannt.</translation>
    </message>
    <message>
        <source>ms_00200</source>
        <translation>Schalten Sie den Drucker aus und wieder ein. Besteht der Fehler weiterhin, wenden Sie sich an den Kundendienst (200).</translation>
    </message>
    <message>
        <source>ms_00201</source>
        <translation>Schalten Sie den Drucker aus und wieder ein. Besteht der Fehler weiterhin, wenden Sie sich an den Kundendienst (201).</translation>
    </message>
    <message>
        <source>ms_00202</source>
        <translation>Schalten Sie den Drucker aus und wieder ein. Besteht der Fehler weiterhin, wenden Sie sich an den Kundendienst (202).</translation>
    </message>
    <message>
        <source>ms_00203</source>
        <translation>Schalten Sie den Drucker aus und wieder ein. Besteht der Fehler weiterhin, wenden Sie sich an den Kundendienst (203).</translation>
    </message>
    <message>
        <source>ms_00204</source>
        <translation>Schalten Sie den Drucker aus und wieder ein. Besteht der Fehler weiterhin, wenden Sie sich an den Kundendienst (204).</translation>
    </message>
    <message>
        <source>ms_00205</source>
        <translation>Schalten Sie den Drucker aus und wieder ein. Besteht der Fehler weiterhin, wenden Sie sich an den Kundendienst (205).</translation>
    </message>
    <message>
        <source>ms_00206</source>
        <translation>Schalten Sie den Drucker aus und wieder ein. Besteht der Fehler weiterhin, wenden Sie sich an den Kundendienst (206).</translation>
    </message>
    <message>
        <source>ms_00207</source>
        <translation>Schalten Sie den Drucker aus und wieder ein. Besteht der Fehler weiterhin, wenden Sie sich an den Kundendienst (207).</translation>
    </message>
    <message>
        <source>ms_00208</source>
        <translation>Schalten Sie den Drucker aus und wieder ein. Besteht der Fehler weiterhin, wenden Sie sich an den Kundendienst (208).</translation>
    </message>
    <message>
        <source>ms_00209</source>
        <translation>Schalten Sie den Drucker aus und wieder ein. Besteht der Fehler weiterhin, wenden Sie sich an den Kundendienst (209).</translation>
    </message>
    <message>
        <source>ms_00210</source>
        <translation>Schalten Sie den Drucker aus und wieder ein. Besteht der Fehler weiterhin, wenden Sie sich an den Kundendienst (210).</translation>
    </message>
    <message>
        <source>size_00210</source>
        <translation>5x7 Zoll</translation>
    </message>
    <message>
        <source>size_00301</source>
        <translation>6x6 Zoll</translation>
    </message>
    <message>
        <source>size_00310</source>
        <translation>6x8 Zoll</translation>
    </message>
    <message>
        <source>size_00400</source>
        <translation>6x9 Zoll</translation>
    </message>
    <message>
        <source>half_size_210</source>
        <translation>5x3,5 Zoll</translation>
    </message>
    <message>
        <source>half_size_400</source>
        <translation>6x4,5 Zoll</translation>
    </message>
    <message>
        <source>sheets</source>
        <translation>Drucke</translation>
    </message>
</context>
</TS>
