<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>StatusInfo</name>
    <message>
        <source>mediaGroupTitle</source>
        <extracomment>Title of the box that shows the loaded paper and ribbon kit (the medium) and how many prints it has left.</extracomment>
        <translation>Media</translation>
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
        <translation>Printer status</translation>
    </message>
    <message>
        <source>totalCountGroupTitle</source>
        <extracomment>Title of the box that shows how many prints the printer has made in its life.</extracomment>
        <translation>Total prints</translation>
    </message>
    <message>
        <source>serialNoGroupTitle</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>update</source>
        <extracomment>Button under the total print count: asks the printer for its print count again and shows it (a refresh; it installs nothing).</extracomment>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>firmVersionGroupTitle</source>
        <translation>Firmware version</translation>
    </message>
    <message>
        <source>st_00000</source>
        <translation>Ready</translation>
    </message>
    <message>
        <source>st_00001</source>
        <translation>Printing</translation>
    </message>
    <message>
        <source>st_00500</source>
        <translation>Cooling down</translation>
    </message>
    <message>
        <source>st_00900</source>
        <translation>Ready (standby)</translation>
    </message>
    <message>
        <source>st_01000</source>
        <translation>Cover open</translation>
    </message>
    <message>
        <source>st_01010</source>
        <translation>Scrap box missing</translation>
    </message>
    <message>
        <source>st_01100</source>
        <translation>Out of paper</translation>
    </message>
    <message>
        <source>st_01200</source>
        <translation>Ribbon end</translation>
    </message>
    <message>
        <source>st_01300</source>
        <translation>Paper jam</translation>
    </message>
    <message>
        <source>st_01400</source>
        <translation>Ribbon error</translation>
    </message>
    <message>
        <source>st_01500</source>
        <translation>Paper error</translation>
    </message>
    <message>
        <source>st_01600</source>
        <translation>System error</translation>
    </message>
    <message>
        <source>st_02000</source>
        <translation>System error (2000)</translation>
    </message>
    <message>
        <source>st_02100</source>
        <translation>System error (2100)</translation>
    </message>
    <message>
        <source>st_02200</source>
        <translation>System error (2200)</translation>
    </message>
    <message>
        <source>st_02300</source>
        <translation>System error (2300)</translation>
    </message>
    <message>
        <source>st_02400</source>
        <translation>System error (2400)</translation>
    </message>
    <message>
        <source>st_02500</source>
        <translation>System error (2500)</translation>
    </message>
    <message>
        <source>st_02600</source>
        <translation>System error (2600)</translation>
    </message>
    <message>
        <source>st_02610</source>
        <translation>System error (2610)</translation>
    </message>
    <message>
        <source>st_02700</source>
        <translation>System error (2700)</translation>
    </message>
    <message>
        <source>st_02800</source>
        <translation>System error (2800)</translation>
    </message>
    <message>
        <source>st_03000</source>
        <translation>System error (3000)</translation>
    </message>
    <message>
        <source>st_99999</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>ms_00001</source>
        <translation>The printer is ready to print.</translation>
    </message>
    <message>
        <source>ms_00002</source>
        <translation>The printer is printing.</translation>
    </message>
    <message>
        <source>ms_00003</source>
        <translation>The print head is cooling down. Printing resumes shortly.</translation>
    </message>
    <message>
        <source>ms_00004</source>
        <translation>The printer is busy. Please wait.</translation>
    </message>
    <message>
        <source>ms_00005</source>
        <translation>The printer is in standby. It wakes up when a job arrives.</translation>
    </message>
    <message>
        <source>ms_00006</source>
        <translation>The printer is not connected or switched off.</translation>
    </message>
    <message>
        <source>ms_00100</source>
        <translation>Close the printer's cover.</translation>
    </message>
    <message>
        <source>ms_00101</source>
        <translation>Put the scrap box back in the printer.</translation>
    </message>
    <message>
        <source>ms_00102</source>
        <translation>Load paper.</translation>
    </message>
    <message>
        <source>ms_00103</source>
        <translation>The ribbon is used up. Load a new ribbon.</translation>
    </message>
    <message>
        <source>ms_00104</source>
        <translation>Paper is jammed. Open the cover and remove it.</translation>
    </message>
    <message>
        <source>ms_00105</source>
        <translation>Check that the ribbon is loaded correctly.</translation>
    </message>
    <message>
        <source>ms_00106</source>
        <translation>Check that the paper is loaded correctly.</translation>
    </message>
    <message>
        <source>ms_00107</source>
        <translation>Switch the printer off and on again.</translation>
    </message>
    <message>
        <source>ms_00108</source>
        <translation>The loaded medium is not recognized.</translation>
    </message>
    <message>
        <source>ms_00200</source>
        <translation>Switch the printer off and on again. If the error persists, contact service (200).</translation>
    </message>
    <message>
        <source>ms_00201</source>
        <translation>Switch the printer off and on again. If the error persists, contact service (201).</translation>
    </message>
    <message>
        <source>ms_00202</source>
        <translation>Switch the printer off and on again. If the error persists, contact service (202).</translation>
    </message>
    <message>
        <source>ms_00203</source>
        <translation>Switch the printer off and on again. If the error persists, contact service (203).</translation>
    </message>
    <message>
        <source>ms_00204</source>
        <translation>Switch the printer off and on again. If the error persists, contact service (204).</translation>
    </message>
    <message>
        <source>ms_00205</source>
        <translation>Switch the printer off and on again. If the error persists, contact service (205).</translation>
    </message>
    <message>
        <source>ms_00206</source>
        <translation>Switch the printer off and on again. If the error persists, contact service (206).</translation>
    </message>
    <message>
        <source>ms_00207</source>
        <translation>Switch the printer off and on again. If the error persists, contact service (207).</translation>
    </message>
    <message>
        <source>ms_00208</source>
        <translation>Switch the printer off and on again. If the error persists, contact service (208).</translation>
    </message>
    <message>
        <source>ms_00209</source>
        <translation>Switch the printer off and on again. If the error persists, contact service (209).</translation>
    </message>
    <message>
        <source>ms_00210</source>
        <translation>Switch the printer off and on again. If the error persists, contact service (210).</translation>
    </message>
    <message>
        <source>size_00210</source>
        <extracomment>Size of the loaded medium, as the print dialog names it (the PPD's page size without the millimeters).</extracomment>
        <translation>5 x 7 in</translation>
    </message>
    <message>
        <source>size_00301</source>
        <translation>6 x 6 in</translation>
    </message>
    <message>
        <source>size_00310</source>
        <translation>6 x 8 in</translation>
    </message>
    <message>
        <source>size_00400</source>
        <translation>6 x 9 in</translation>
    </message>
    <message>
        <source>half_size_210</source>
        <extracomment>Half of the medium's size: two photos of this size fit one sheet. Written as the print dialog names it.</extracomment>
        <translation>5 x 3.5 in</translation>
    </message>
    <message>
        <source>half_size_400</source>
        <extracomment>Half of the medium's size: two photos of this size fit one sheet. Written as the print dialog names it.</extracomment>
        <translation>6 x 4.5 in</translation>
    </message>
    <message>
        <source>half_size_310</source>
        <extracomment>Half of the medium's size: two photos of this size fit one sheet. Written as the print dialog names it.</extracomment>
        <translation>6 x 4 in</translation>
    </message>
    <message numerus="yes">
        <source>count</source>
        <extracomment>Count line of the medium: prints left on the loaded kit, then the prints the kit held when new, both in prints of the kit's own size. %L1 = prints left, %Ln = prints when new (the plural form follows %Ln). Example: "120 / 200 prints".</extracomment>
        <translation>
            <numerusform>%L1 / %Ln print</numerusform>
            <numerusform>%L1 / %Ln prints</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>count_half</source>
        <extracomment>The count line of a kit that can also print two half-size photos per sheet: %1 = the count line above, %2 = the half size in the words of the print dialog (e.g. "6 x 4 in"), %Ln = half-size prints left (the plural form follows it). Example: "120 / 200 prints (6 x 4 in: 240 prints)".</extracomment>
        <translation>
            <numerusform>%1 (%2: %Ln print)</numerusform>
            <numerusform>%1 (%2: %Ln prints)</numerusform>
        </translation>
    </message>
    <message>
        <source>count_unknown</source>
        <extracomment>The count line while the printer has not told the counts.</extracomment>
        <translation>--- / --- prints</translation>
    </message>
    <message>
        <source>count_unknown_half</source>
        <extracomment>The count line of a half-size capable kit while the counts are not known: %1 = the count line without counts, %2 = the half size.</extracomment>
        <translation>%1 (%2: --- prints)</translation>
    </message>
</context>
</TS>
