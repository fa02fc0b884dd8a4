<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>StatusInfo</name>
    <message>
        <source>mediaGroupTitle</source>
        <extracomment>Title of the box that shows the loaded paper and ribbon kit (the medium) and how many prints it has left.</extracomment>
        <translation>Support</translation>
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
        <translation>État de l'imprimante</translation>
    </message>
    <message>
        <source>totalCountGroupTitle</source>
        <extracomment>Title of the box that shows how many prints the printer has made in its life.</extracomment>
        <translation>Total des tirages</translation>
    </message>
    <message>
        <source>serialNoGroupTitle</source>
        <translation>Numéro de série</translation>
    </message>
    <message>
        <source>update</source>
        <extracomment>Button under the total print count: asks the printer for its print count again and shows it (a refresh; it installs nothing).</extracomment>
        <translation>Actualiser</translation>
    </message>
    <message>
        <source>firmVersionGroupTitle</source>
        <translation>Version du micrologiciel</translation>
    </message>
    <message>
        <source>st_00000</source>
        <translation>Prête</translation>
    </message>
    <message>
        <source>st_00001</source>
        <translation>Impression en cours</translation>
    </message>
    <message>
        <source>st_00500</source>
        <translation>Refroidissement</translation>
    </message>
    <message>
        <source>st_00900</source>
        <translation>Prête (veille)</translation>
    </message>
    <message>
        <source>st_01000</source>
        <translation>Capot ouvert</translation>
    </message>
    <message>
        <source>st_01010</source>
        <translation>Bac à déchets absent</translation>
    </message>
    <message>
        <source>st_01100</source>
        <translation>Plus de papier</translation>
    </message>
    <message>
        <source>st_01200</source>
        <translation>Fin du ruban</translation>
    </message>
    <message>
        <source>st_01300</source>
        <translation>Bourrage papier</translation>
    </message>
    <message>
        <source>st_01400</source>
        <translation>Erreur de ruban</translation>
    </message>
    <message>
        <source>st_01500</source>
        <translation>Erreur de papier</translation>
    </message>
    <message>
        <source>st_01600</source>
        <translation>Erreur système</translation>
    </message>
    <message>
        <source>st_02000</source>
        <translation>Erreur système (2000)</translation>
    </message>
    <message>
        <source>st_02100</source>
        <translation>Erreur système (2100)</translation>
    </message>
    <message>
        <source>st_02200</source>
        <translation>Erreur système (2200)</translation>
    </message>
    <message>
        <source>st_02300</source>
        <translation>Erreur système (2300)</translation>
    </message>
    <message>
        <source>st_02400</source>
        <translation>Erreur système (2400)</translation>
    </message>
    <message>
        <source>st_02500</source>
        <translation>Erreur système (2500)</translation>
    </message>
    <message>
        <source>st_02600</source>
        <translation>Erreur système (2600)</translation>
    </message>
    <message>
        <source>st_02610</source>
        <translation>Erreur système (2610)</translation>
    </message>
    <message>
        <source>st_02700</source>
        <translation>Erreur système (2700)</translation>
    </message>
    <message>
        <source>st_02800</source>
        <translation>Erreur système (2800)</translation>
    </message>
    <message>
        <source>st_03000</source>
        <translation>Erreur système (3000)</translation>
    </message>
    <message>
        <source>st_99999</source>
        <translation>Hors ligne</translation>
    </message>
    <message>
        <source>ms_00001</source>
        <translation>L'imprimante est prête à imprimer.</translation>
    </message>
    <message>
        <source>ms_00002</source>
        <translation>L'imprimante est en train d'imprimer.</translation>
    </message>
    <message>
        <source>ms_00003</source>
        <translation>La tête d'impression refroidit. L'impression reprendra sous peu.</translation>
    </message>
    <message>
        <source>ms_00004</source>
        <translation>L'imprimante est occupée. Veuillez patienter.</translation>
    </message>
    <message>
        <source>ms_00005</source>
        <translation>L'imprimante est en veille. Elle se réactive à l'arrivée d'une tâche.</translation>
    </message>
    <message>
        <source>ms_00006</source>
        <translation>L'imprimante n'est pas connectée ou est éteinte.</translation>
    </message>
    <message>
        <source>ms_00100</source>
        <translation>Fermez le capot de l'imprimante.</translation>
    </message>
    <message>
        <source>ms_00101</source>
        <translation>Remettez le bac à déchets en place dans l'imprimante.</translation>
    </message>
    <message>
        <source>ms_00102</source>
        <translation>Chargez du papier.</translation>
    </message>
    <message>
        <source>ms_00103</source>
        <translation>Le ruban est épuisé. Chargez un nouveau ruban.</translation>
    </message>
    <message>
        <source>ms_00104</source>
        <translation>Bourrage papier. Ouvrez le capot et retirez le papier.</translation>
    </message>
    <message>
        <source>ms_00105</source>
        <translation>Vérifiez que le ruban est correctement chargé.</translation>
    </message>
    <message>
        <source>ms_00106</source>
        <translation>Vérifiez que le papier est correctement chargé.</translation>
    </message>
    <message>
        <source>ms_00107</source>
        <translation>Éteignez puis rallumez l'imprimante.</translation>
    </message>
    <message>
        <source>ms_00108</source>
        <translation>Le support chargé n'est pas reconnu.</translation>
    </message>
    <message>
        <source>ms_00200</source>
        <translation>Éteignez puis rallumez l'imprimante. Si l'erreur persiste, contactez le service après-vente (200).</translation>
    </message>
    <message>
        <source>ms_00201</source>
        <translation>Éteignez puis rallumez l'imprimante. Si l'erreur persiste, contactez le service après-vente (201).</translation>
    </message>
    <message>
        <source>ms_00202</source>
        <translation>Éteignez puis rallumez l'imprimante. Si l'erreur persiste, contactez le service après-vente (202).</translation>
    </message>
    <message>
        <source>ms_00203</source>
        <translation>Éteignez puis rallumez l'imprimante. Si l'erreur persiste, contactez le service après-vente (203).</translation>
    </message>
    <message>
        <source>ms_00204</source>
        <translation>Éteignez puis rallumez l'imprimante. Si l'erreur persiste, contactez le service après-vente (204).</translation>
    </message>
    <message>
        <source>ms_00205</source>
        <translation>Éteignez puis rallumez l'imprimante. Si l'erreur persiste, contactez le service après-vente (205).</translation>
    </message>
    <message>
        <source>ms_00206</source>
        <translation>Éteignez puis rallumez l'imprimante. Si l'erreur persiste, contactez le service après-vente (206).</translation>
    </message>
    <message>
        <source>ms_00207</source>
        <translation>Éteignez puis rallumez l'imprimante. Si l'erreur persiste, contactez le service après-vente (207).</translation>
    </message>
    <message>
        <source>ms_00208</source>
        <translation>Éteignez puis rallumez l'imprimante. Si l'erreur persiste, contactez le service après-vente (208).</translation>
    </message>
    <message>
        <source>ms_00209</source>
        <translation>Éteignez puis rallumez l'imprimante. Si l'erreur persiste, contactez le service après-vente (209).</translation>
    </message>
    <message>
        <source>ms_00210</source>
        <translation>Éteignez puis rallumez l'imprimante. Si l'erreur persiste, contactez le service après-vente (210).</translation>
    </message>
    <message>
        <source>size_00210</source>
        <extracomment>Size of the loaded medium, as the print dialog names it (the PPD's page size without the millimeters).</extracomment>
        <translation>5 x 7 pouces</translation>
    </message>
    <message>
        <source>size_00301</source>
        <translation>6 x 6 pouces</translation>
    </message>
    <message>
        <source>size_00310</source>
        <translation>6 x 8 pouces</translation>
    </message>
    <message>
        <source>size_00400</source>
        <translation>6 x 9 pouces</translation>
    </message>
    <message>
        <source>half_size_210</source>
        <extracomment>Half of the medium's size: two photos of this size fit one sheet. Written as the print dialog names it.</extracomment>
        <translation>5 x 3,5 pouces</translation>
    </message>
    <message>
        <source>half_size_400</source>
        <extracomment>Half of the medium's size: two photos of this size fit one sheet. Written as the print dialog names it.</extracomment>
        <translation>6 x 4,5 pouces</translation>
    </message>
    <message>
        <source>half_size_310</source>
        <extracomment>Half of the medium's size: two photos of this size fit one sheet. Written as the print dialog names it.</extracomment>
        <translation>6 x 4 pouces</translation>
    </message>
    <message numerus="yes">
        <source>count</source>
        <extracomment>Count line of the medium: prints left on the loaded kit, then the prints the kit held when new, both in prints of the kit's own size. %L1 = prints left, %Ln = prints when new (the plural form follows %Ln). Example: "120 / 200 prints".</extracomment>
        <translation>
            <numerusform>%L1 / %Ln tirage</numerusform>
            <numerusform>%L1 / %Ln tirages</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>count_half</source>
        <extracomment>The count line of a kit that can also print two half-size photos per sheet: %1 = the count line above, %2 = the half size in the words of the print dialog (e.g. "6 x 4 in"), %Ln = half-size prints left (the plural form follows it). Example: "120 / 200 prints (6 x 4 in: 240 prints)".</extracomment>
        <translation>
            <numerusform>%1 (%2 : %Ln tirage)</numerusform>
            <numerusform>%1 (%2 : %Ln tirages)</numerusform>
        </translation>
    </message>
    <message>
        <source>count_unknown</source>
        <extracomment>The count line while the printer has not told the counts.</extracomment>
        <translation>--- / --- tirages</translation>
    </message>
    <message>
        <source>count_unknown_half</source>
        <extracomment>The count line of a half-size capable kit while the counts are not known: %1 = the count line without counts, %2 = the half size.</extracomment>
        <translation>%1 (%2 : --- tirages)</translation>
    </message>
</context>
</TS>
