<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it">
<context>
    <name>StatusInfo</name>
    <message>
        <source>mediaGroupTitle</source>
        <extracomment>Title of the box that shows the loaded paper and ribbon kit (the medium) and how many prints it has left.</extracomment>
        <translation>Supporto</translation>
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
        <translation>Stato della stampante</translation>
    </message>
    <message>
        <source>totalCountGroupTitle</source>
        <extracomment>Title of the box that shows how many prints the printer has made in its life.</extracomment>
        <translation>Stampe totali</translation>
    </message>
    <message>
        <source>serialNoGroupTitle</source>
        <translation>Numero di serie</translation>
    </message>
    <message>
        <source>update</source>
        <extracomment>Button under the total print count: asks the printer for its print count again and shows it (a refresh; it installs nothing).</extracomment>
        <translation>Aggiorna</translation>
    </message>
    <message>
        <source>firmVersionGroupTitle</source>
        <translation>Versione firmware</translation>
    </message>
    <message>
        <source>st_00000</source>
        <translation>Pronta</translation>
    </message>
    <message>
        <source>st_00001</source>
        <translation>In stampa</translation>
    </message>
    <message>
        <source>st_00500</source>
        <translation>Raffreddamento</translation>
    </message>
    <message>
        <source>st_00900</source>
        <translation>Pronta (standby)</translation>
    </message>
    <message>
        <source>st_01000</source>
        <translation>Coperchio aperto</translation>
    </message>
    <message>
        <source>st_01010</source>
        <translation>Contenitore scarti mancante</translation>
    </message>
    <message>
        <source>st_01100</source>
        <translation>Carta esaurita</translation>
    </message>
    <message>
        <source>st_01200</source>
        <translation>Nastro esaurito</translation>
    </message>
    <message>
        <source>st_01300</source>
        <translation>Inceppamento carta</translation>
    </message>
    <message>
        <source>st_01400</source>
        <translation>Errore nastro</translation>
    </message>
    <message>
        <source>st_01500</source>
        <translation>Errore carta</translation>
    </message>
    <message>
        <source>st_01600</source>
        <translation>Errore di sistema</translation>
    </message>
    <message>
        <source>st_02000</source>
        <translation>Errore di sistema (2000)</translation>
    </message>
    <message>
        <source>st_02100</source>
        <translation>Errore di sistema (2100)</translation>
    </message>
    <message>
        <source>st_02200</source>
        <translation>Errore di sistema (2200)</translation>
    </message>
    <message>
        <source>st_02300</source>
        <translation>Errore di sistema (2300)</translation>
    </message>
    <message>
        <source>st_02400</source>
        <translation>Errore di sistema (2400)</translation>
    </message>
    <message>
        <source>st_02500</source>
        <translation>Errore di sistema (2500)</translation>
    </message>
    <message>
        <source>st_02600</source>
        <translation>Errore di sistema (2600)</translation>
    </message>
    <message>
        <source>st_02610</source>
        <translation>Errore di sistema (2610)</translation>
    </message>
    <message>
        <source>st_02700</source>
        <translation>Errore di sistema (2700)</translation>
    </message>
    <message>
        <source>st_02800</source>
        <translation>Errore di sistema (2800)</translation>
    </message>
    <message>
        <source>st_03000</source>
        <translation>Errore di sistema (3000)</translation>
    </message>
    <message>
        <source>st_99999</source>
        <translation>Non in linea</translation>
    </message>
    <message>
        <source>ms_00001</source>
        <translation>La stampante è pronta per stampare.</translation>
    </message>
    <message>
        <source>ms_00002</source>
        <translation>La stampante sta stampando.</translation>
    </message>
    <message>
        <source>ms_00003</source>
        <translation>La testina di stampa si sta raffreddando. La stampa riprenderà a breve.</translation>
    </message>
    <message>
        <source>ms_00004</source>
        <translation>La stampante è occupata. Attendere.</translation>
    </message>
    <message>
        <source>ms_00005</source>
        <translation>La stampante è in standby. Si riattiva all'arrivo di un lavoro.</translation>
    </message>
    <message>
        <source>ms_00006</source>
        <translation>La stampante non è collegata o è spenta.</translation>
    </message>
    <message>
        <source>ms_00100</source>
        <translation>Chiudere il coperchio della stampante.</translation>
    </message>
    <message>
        <source>ms_00101</source>
        <translation>Reinserire il contenitore degli scarti nella stampante.</translation>
    </message>
    <message>
        <source>ms_00102</source>
        <translation>Caricare la carta.</translation>
    </message>
    <message>
        <source>ms_00103</source>
        <translation>Il nastro è esaurito. Caricare un nuovo nastro.</translation>
    </message>
    <message>
        <source>ms_00104</source>
        <translation>Carta inceppata. Aprire il coperchio e rimuovere la carta.</translation>
    </message>
    <message>
        <source>ms_00105</source>
        <translation>Verificare che il nastro sia caricato correttamente.</translation>
    </message>
    <message>
        <source>ms_00106</source>
        <translation>Verificare che la carta sia caricata correttamente.</translation>
    </message>
    <message>
        <source>ms_00107</source>
        <translation>Spegnere e riaccendere la stampante.</translation>
    </message>
    <message>
        <source>ms_00108</source>
        <translation>Il supporto caricato non viene riconosciuto.</translation>
    </message>
    <message>
        <source>ms_00200</source>
        <translation>Spegnere e riaccendere la stampante. Se l'errore persiste, contattare l'assistenza tecnica (200).</translation>
    </message>
    <message>
        <source>ms_00201</source>
        <translation>Spegnere e riaccendere la stampante. Se l'errore persiste, contattare l'assistenza tecnica (201).</translation>
    </message>
    <message>
        <source>ms_00202</source>
        <translation>Spegnere e riaccendere la stampante. Se l'errore persiste, contattare l'assistenza tecnica (202).</translation>
    </message>
    <message>
        <source>ms_00203</source>
        <translation>Spegnere e riaccendere la stampante. Se l'errore persiste, contattare l'assistenza tecnica (203).</translation>
    </message>
    <message>
        <source>ms_00204</source>
        <translation>Spegnere e riaccendere la stampante. Se l'errore persiste, contattare l'assistenza tecnica (204).</translation>
    </message>
    <message>
        <source>ms_00205</source>
        <translation>Spegnere e riaccendere la stampante. Se l'errore persiste, contattare l'assistenza tecnica (205).</translation>
    </message>
    <message>
        <source>ms_00206</source>
        <translation>Spegnere e riaccendere la stampante. Se l'errore persiste, contattare l'assistenza tecnica (206).</translation>
    </message>
    <message>
        <source>ms_00207</source>
        <translation>Spegnere e riaccendere la stampante. Se l'errore persiste, contattare l'assistenza tecnica (207).</translation>
    </message>
    <message>
        <source>ms_00208</source>
        <translation>Spegnere e riaccendere la stampante. Se l'errore persiste, contattare l'assistenza tecnica (208).</translation>
    </message>
    <message>
        <source>ms_00209</source>
        <translation>Spegnere e riaccendere la stampante. Se l'errore persiste, contattare l'assistenza tecnica (209).</translation>
    </message>
    <message>
        <source>ms_00210</source>
        <translation>Spegnere e riaccendere la stampante. Se l'errore persiste, contattare l'assistenza tecnica (210).</translation>
    </message>
    <message>
        <source>size_00210</source>
        <extracomment>Size of the loaded medium, as the print dialog names it (the PPD's page size without the millimeters).</extracomment>
        <translation>5 x 7 pollici</translation>
    </message>
    <message>
        <source>size_00301</source>
        <translation>6 x 6 pollici</translation>
    </message>
    <message>
        <source>size_00310</source>
        <translation>6 x 8 pollici</translation>
    </message>
    <message>
        <source>size_00400</source>
        <translation>6 x 9 pollici</translation>
    </message>
    <message>
        <source>half_size_210</source>
        <extracomment>Half of the medium's size: two photos of this size fit one sheet. Written as the print dialog names it.</extracomment>
        <translation>5 x 3,5 pollici</translation>
    </message>
    <message>
        <source>half_size_400</source>
        <extracomment>Half of the medium's size: two photos of this size fit one sheet. Written as the print dialog names it.</extracomment>
        <translation>6 x 4,5 pollici</translation>
    </message>
    <message>
        <source>half_size_310</source>
        <extracomment>Half of the medium's size: two photos of this size fit one sheet. Written as the print dialog names it.</extracomment>
        <translation>6 x 4 pollici</translation>
    </message>
    <message numerus="yes">
        <source>count</source>
        <extracomment>Count line of the medium: prints left on the loaded kit, then the prints the kit held when new, both in prints of the kit's own size. %L1 = prints left, %Ln = prints when new (the plural form follows %Ln). Example: "120 / 200 prints".</extracomment>
        <translation>
            <numerusform>%L1 / %Ln stampa</numerusform>
            <numerusform>%L1 / %Ln stampe</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>count_half</source>
        <extracomment>The count line of a kit that can also print two half-size photos per sheet: %1 = the count line above, %2 = the half size in the words of the print dialog (e.g. "6 x 4 in"), %Ln = half-size prints left (the plural form follows it). Example: "120 / 200 prints (6 x 4 in: 240 prints)".</extracomment>
        <translation>
            <numerusform>%1 (%2: %Ln stampa)</numerusform>
            <numerusform>%1 (%2: %Ln stampe)</numerusform>
        </translation>
    </message>
    <message>
        <source>count_unknown</source>
        <extracomment>The count line while the printer has not told the counts.</extracomment>
        <translation>--- / --- stampe</translation>
    </message>
    <message>
        <source>count_unknown_half</source>
        <extracomment>The count line of a half-size capable kit while the counts are not known: %1 = the count line without counts, %2 = the half size.</extracomment>
        <translation>%1 (%2: --- stampe)</translation>
    </message>
</context>
</TS>
