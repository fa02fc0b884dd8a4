<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>StatusInfo</name>
    <message>
        <source>mediaGroupTitle</source>
        <extracomment>Title of the box that shows the loaded paper and ribbon kit (the medium) and how many prints it has left.</extracomment>
        <translation>Soporte</translation>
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
        <translation>Estado de la impresora</translation>
    </message>
    <message>
        <source>totalCountGroupTitle</source>
        <extracomment>Title of the box that shows how many prints the printer has made in its life.</extracomment>
        <translation>Total de impresiones</translation>
    </message>
    <message>
        <source>serialNoGroupTitle</source>
        <translation>Número de serie</translation>
    </message>
    <message>
        <source>update</source>
        <extracomment>Button under the total print count: asks the printer for its print count again and shows it (a refresh; it installs nothing).</extracomment>
        <translation>Actualizar</translation>
    </message>
    <message>
        <source>firmVersionGroupTitle</source>
        <translation>Versión del firmware</translation>
    </message>
    <message>
        <source>st_00000</source>
        <translation>Lista</translation>
    </message>
    <message>
        <source>st_00001</source>
        <translation>Imprimiendo</translation>
    </message>
    <message>
        <source>st_00500</source>
        <translation>Enfriando</translation>
    </message>
    <message>
        <source>st_00900</source>
        <translation>Lista (en espera)</translation>
    </message>
    <message>
        <source>st_01000</source>
        <translation>Cubierta abierta</translation>
    </message>
    <message>
        <source>st_01010</source>
        <translation>Falta la caja de recortes</translation>
    </message>
    <message>
        <source>st_01100</source>
        <translation>Sin papel</translation>
    </message>
    <message>
        <source>st_01200</source>
        <translation>Fin de la cinta</translation>
    </message>
    <message>
        <source>st_01300</source>
        <translation>Atasco de papel</translation>
    </message>
    <message>
        <source>st_01400</source>
        <translation>Error de cinta</translation>
    </message>
    <message>
        <source>st_01500</source>
        <translation>Error de papel</translation>
    </message>
    <message>
        <source>st_01600</source>
        <translation>Error del sistema</translation>
    </message>
    <message>
        <source>st_02000</source>
        <translation>Error del sistema (2000)</translation>
    </message>
    <message>
        <source>st_02100</source>
        <translation>Error del sistema (2100)</translation>
    </message>
    <message>
        <source>st_02200</source>
        <translation>Error del sistema (2200)</translation>
    </message>
    <message>
        <source>st_02300</source>
        <translation>Error del sistema (2300)</translation>
    </message>
    <message>
        <source>st_02400</source>
        <translation>Error del sistema (2400)</translation>
    </message>
    <message>
        <source>st_02500</source>
        <translation>Error del sistema (2500)</translation>
    </message>
    <message>
        <source>st_02600</source>
        <translation>Error del sistema (2600)</translation>
    </message>
    <message>
        <source>st_02610</source>
        <translation>Error del sistema (2610)</translation>
    </message>
    <message>
        <source>st_02700</source>
        <translation>Error del sistema (2700)</translation>
    </message>
    <message>
        <source>st_02800</source>
        <translation>Error del sistema (2800)</translation>
    </message>
    <message>
        <source>st_03000</source>
        <translation>Error del sistema (3000)</translation>
    </message>
    <message>
        <source>st_99999</source>
        <translation>Sin conexión</translation>
    </message>
    <message>
        <source>ms_00001</source>
        <translation>La impresora está lista para imprimir.</translation>
    </message>
    <message>
        <source>ms_00002</source>
        <translation>La impresora está imprimiendo.</translation>
    </message>
    <message>
        <source>ms_00003</source>
        <translation>El cabezal de impresión se está enfriando. La impresión continuará en breve.</translation>
    </message>
    <message>
        <source>ms_00004</source>
        <translation>La impresora está ocupada. Espere, por favor.</translation>
    </message>
    <message>
        <source>ms_00005</source>
        <translation>La impresora está en espera. Se activa cuando llega un trabajo.</translation>
    </message>
    <message>
        <source>ms_00006</source>
        <translation>La impresora no está conectada o está apagada.</translation>
    </message>
    <message>
        <source>ms_00100</source>
        <translation>Cierre la cubierta de la impresora.</translation>
    </message>
    <message>
        <source>ms_00101</source>
        <translation>Vuelva a colocar la caja de recortes en la impresora.</translation>
    </message>
    <message>
        <source>ms_00102</source>
        <translation>Cargue papel.</translation>
    </message>
    <message>
        <source>ms_00103</source>
        <translation>La cinta se ha agotado. Cargue una cinta nueva.</translation>
    </message>
    <message>
        <source>ms_00104</source>
        <translation>Hay un atasco de papel. Abra la cubierta y retire el papel.</translation>
    </message>
    <message>
        <source>ms_00105</source>
        <translation>Compruebe que la cinta esté bien cargada.</translation>
    </message>
    <message>
        <source>ms_00106</source>
        <translation>Compruebe que el papel esté bien cargado.</translation>
    </message>
    <message>
        <source>ms_00107</source>
        <translation>Apague la impresora y vuelva a encenderla.</translation>
    </message>
    <message>
        <source>ms_00108</source>
        <translation>No se reconoce el soporte cargado.</translation>
    </message>
    <message>
        <source>ms_00200</source>
        <translation>Apague la impresora y vuelva a encenderla. Si el error persiste, póngase en contacto con el servicio técnico (200).</translation>
    </message>
    <message>
        <source>ms_00201</source>
        <translation>Apague la impresora y vuelva a encenderla. Si el error persiste, póngase en contacto con el servicio técnico (201).</translation>
    </message>
    <message>
        <source>ms_00202</source>
        <translation>Apague la impresora y vuelva a encenderla. Si el error persiste, póngase en contacto con el servicio técnico (202).</translation>
    </message>
    <message>
        <source>ms_00203</source>
        <translation>Apague la impresora y vuelva a encenderla. Si el error persiste, póngase en contacto con el servicio técnico (203).</translation>
    </message>
    <message>
        <source>ms_00204</source>
        <translation>Apague la impresora y vuelva a encenderla. Si el error persiste, póngase en contacto con el servicio técnico (204).</translation>
    </message>
    <message>
        <source>ms_00205</source>
        <translation>Apague la impresora y vuelva a encenderla. Si el error persiste, póngase en contacto con el servicio técnico (205).</translation>
    </message>
    <message>
        <source>ms_00206</source>
        <translation>Apague la impresora y vuelva a encenderla. Si el error persiste, póngase en contacto con el servicio técnico (206).</translation>
    </message>
    <message>
        <source>ms_00207</source>
        <translation>Apague la impresora y vuelva a encenderla. Si el error persiste, póngase en contacto con el servicio técnico (207).</translation>
    </message>
    <message>
        <source>ms_00208</source>
        <translation>Apague la impresora y vuelva a encenderla. Si el error persiste, póngase en contacto con el servicio técnico (208).</translation>
    </message>
    <message>
        <source>ms_00209</source>
        <translation>Apague la impresora y vuelva a encenderla. Si el error persiste, póngase en contacto con el servicio técnico (209).</translation>
    </message>
    <message>
        <source>ms_00210</source>
        <translation>Apague la impresora y vuelva a encenderla. Si el error persiste, póngase en contacto con el servicio técnico (210).</translation>
    </message>
    <message>
        <source>size_00210</source>
        <extracomment>Size of the loaded medium, as the print dialog names it (the PPD's page size without the millimeters).</extracomment>
        <translation>5 x 7 pulg.</translation>
    </message>
    <message>
        <source>size_00301</source>
        <translation>6 x 6 pulg.</translation>
    </message>
    <message>
        <source>size_00310</source>
        <translation>6 x 8 pulg.</translation>
    </message>
    <message>
        <source>size_00400</source>
        <translation>6 x 9 pulg.</translation>
    </message>
    <message>
        <source>half_size_210</source>
        <extracomment>Half of the medium's size: two photos of this size fit one sheet. Written as the print dialog names it.</extracomment>
        <translation>5 x 3,5 pulg.</translation>
    </message>
    <message>
        <source>half_size_400</source>
        <extracomment>Half of the medium's size: two photos of this size fit one sheet. Written as the print dialog names it.</extracomment>
        <translation>6 x 4,5 pulg.</translation>
    </message>
    <message>
        <source>half_size_310</source>
        <extracomment>Half of the medium's size: two photos of this size fit one sheet. Written as the print dialog names it.</extracomment>
        <translation>6 x 4 pulg.</translation>
    </message>
    <message numerus="yes">
        <source>count</source>
        <extracomment>Count line of the medium: prints left on the loaded kit, then the prints the kit held when new, both in prints of the kit's own size. %L1 = prints left, %Ln = prints when new (the plural form follows %Ln). Example: "120 / 200 prints".</extracomment>
        <translation>
            <numerusform>%L1 / %Ln impresión</numerusform>
            <numerusform>%L1 / %Ln impresiones</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>count_half</source>
        <extracomment>The count line of a kit that can also print two half-size photos per sheet: %1 = the count line above, %2 = the half size in the words of the print dialog (e.g. "6 x 4 in"), %Ln = half-size prints left (the plural form follows it). Example: "120 / 200 prints (6 x 4 in: 240 prints)".</extracomment>
        <translation>
            <numerusform>%1 (%2: %Ln impresión)</numerusform>
            <numerusform>%1 (%2: %Ln impresiones)</numerusform>
        </translation>
    </message>
    <message>
        <source>count_unknown</source>
        <extracomment>The count line while the printer has not told the counts.</extracomment>
        <translation>--- / --- impresiones</translation>
    </message>
    <message>
        <source>count_unknown_half</source>
        <extracomment>The count line of a half-size capable kit while the counts are not known: %1 = the count line without counts, %2 = the half size.</extracomment>
        <translation>%1 (%2: --- impresiones)</translation>
    </message>
</context>
</TS>
