<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>StatusInfo</name>
    <message>
        <source>mediaGroupTitle</source>
        <extracomment>Title of the box that shows the loaded paper and ribbon kit (the medium) and how many prints it has left.</extracomment>
        <translation>Medium</translation>
    </message>
    <message>
        <source>percent0</source>
        <extracomment>Scale mark under the bar of prints left.</extracomment>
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
        <extracomment>Title of the box that shows how many prints the printer has made in its life.</extracomment>
        <translation>Drucke gesamt</translation>
    </message>
    <message>
        <source>serialNoGroupTitle</source>
        <translation>Seriennummer</translation>
    </message>
    <message>
        <source>update</source>
        <extracomment>Button under the total print count: asks the printer for its print count again and shows it (a refresh; it installs nothing).</extracomment>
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
        <extracomment>Size of the loaded medium, as the print dialog names it (the PPD's page size without the millimeters).</extracomment>
        <translation>5 x 7 Zoll</translation>
    </message>
    <message>
        <source>size_00301</source>
        <translation>6 x 6 Zoll</translation>
    </message>
    <message>
        <source>size_00310</source>
        <translation>6 x 8 Zoll</translation>
    </message>
    <message>
        <source>size_00400</source>
        <translation>6 x 9 Zoll</translation>
    </message>
    <message>
        <source>half_size_210</source>
        <extracomment>Half of the medium's size: two photos of this size fit one sheet. Written as the print dialog names it.</extracomment>
        <translation>5 x 3,5 Zoll</translation>
    </message>
    <message>
        <source>half_size_400</source>
        <extracomment>Half of the medium's size: two photos of this size fit one sheet. Written as the print dialog names it.</extracomment>
        <translation>6 x 4,5 Zoll</translation>
    </message>
    <message>
        <source>half_size_310</source>
        <extracomment>Half of the medium's size: two photos of this size fit one sheet. Written as the print dialog names it.</extracomment>
        <translation>6 x 4 Zoll</translation>
    </message>
    <message numerus="yes">
        <source>count</source>
        <extracomment>Count line of the medium: prints left on the loaded kit, then the prints the kit held when new, both in prints of the kit's own size. %L1 = prints left, %Ln = prints when new (the plural form follows %Ln). Example: "120 / 200 prints".</extracomment>
        <translation>
            <numerusform>%L1 / %Ln Druck</numerusform>
            <numerusform>%L1 / %Ln Drucke</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>count_half</source>
        <extracomment>The count line of a kit that can also print two half-size photos per sheet: %1 = the count line above, %2 = the half size in the words of the print dialog (e.g. "6 x 4 in"), %Ln = half-size prints left (the plural form follows it). Example: "120 / 200 prints (6 x 4 in: 240 prints)".</extracomment>
        <translation>
            <numerusform>%1 (%2: %Ln Druck)</numerusform>
            <numerusform>%1 (%2: %Ln Drucke)</numerusform>
        </translation>
    </message>
    <message>
        <source>count_unknown</source>
        <extracomment>The count line while the printer has not told the counts.</extracomment>
        <translation>--- / --- Drucke</translation>
    </message>
    <message>
        <source>count_unknown_half</source>
        <extracomment>The count line of a half-size capable kit while the counts are not known: %1 = the count line without counts, %2 = the half size.</extracomment>
        <translation>%1 (%2: --- Drucke)</translation>
    </message>
</context>
</TS>
