#include "Strings.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "Messages.h"
#include "Model.h"
#include "StateReport.h"

namespace qp40::app {

const char* const kStringsLanguages[7] = {"en", "de", "fr", "es", "it", "ja", "zh-CN"};

namespace {

// A key and its text in each language, in the order of kStringsLanguages;
// the same words as the PPD's.
struct Text {
    const char* key;
    const char* text[7];
};

const Text kTexts[] = {
    {"overcoat-finish",
     {"Overcoat Finish", "Oberfläche", "Surface", "Superficie", "Superficie", "オーバーコート仕上げ",
      "覆膜效果"}},
    {"overcoat-finish.glossy",
     {"Glossy", "Glänzend", "Brillant", "Brillante", "Lucido", "光沢", "光面"}},
    {"overcoat-finish.luster",
     {"Luster", "Seidenglanz", "Satiné", "Satinado", "Satinato", "ラスター", "绒面"}},
    {"overcoat-finish.matte", {"Matte", "Matt", "Mat", "Mate", "Opaco", "マット", "哑光"}},
    {"overcoat-finish.fine-matte",
     {"Fine Matte", "Feinmatt", "Mat fin", "Mate fino", "Opaco fine", "ファインマット", "细哑光"}},
    {"photo-border", {"Border", "Rand", "Bordure", "Borde", "Bordo", "フチ", "边框"}},
    {"photo-border.borderless",
     {"Borderless", "Randlos", "Sans bordure", "Sin bordes", "Senza bordi", "フチなし",
      "无边框"}},
    {"photo-border.white-border",
     {"White Border", "Weißer Rand", "Bordure blanche", "Borde blanco", "Bordo bianco",
      "白フチあり", "白色边框"}},
    {"two-inch-cut",
     {"2-Inch Cut", "2-Zoll-Schnitt", "Découpe à 2 pouces", "Corte de 2 pulgadas",
      "Taglio da 2 pollici", "2インチカット", "2 英寸裁切"}},
    {"retry-after-error",
     {"Retry After Error", "Nach Fehler wiederholen", "Réessayer après une erreur",
      "Reintentar tras un error", "Riprova dopo un errore", "エラー後に再印刷", "出错后重试"}},
    {"high-speed",
     {"High Speed (300 x 600 dpi)", "Schnelldruck (300 x 600 dpi)",
      "Haute vitesse (300 x 600 dpi)", "Alta velocidad (300 x 600 dpi)",
      "Alta velocità (300 x 600 dpi)", "高速印刷（300 x 600 dpi）", "高速打印（300 x 600 dpi）"}},
    {"color-matching",
     {"Color Matching", "Farbabgleich", "Correspondance des couleurs", "Correspondencia de color",
      "Corrispondenza colori", "カラーマッチング", "色彩匹配"}},
    {"color-matching.printer-profile",
     {"Printer Color Profile", "Farbprofil des Druckers", "Profil couleur de l'imprimante",
      "Perfil de color de la impresora", "Profilo colore della stampante",
      "プリンターのカラープロファイル", "打印机色彩配置文件"}},
    {"color-matching.none", {"Off", "Aus", "Désactivé", "Desactivado", "Disattivato", "オフ", "关"}},
    {"sharpness", {"Sharpness", "Schärfe", "Netteté", "Nitidez", "Nitidezza", "シャープネス", "锐度"}},
    {"color-adjustment",
     {"Color Adjustment", "Farbanpassung", "Réglage des couleurs", "Ajuste de color",
      "Regolazione colore", "色調整", "色彩调整"}},
    {"gamma-red",
     {"Gamma (Red)", "Gamma (Rot)", "Gamma (rouge)", "Gamma (rojo)", "Gamma (rosso)",
      "ガンマ（赤）", "伽马（红）"}},
    {"gamma-green",
     {"Gamma (Green)", "Gamma (Grün)", "Gamma (vert)", "Gamma (verde)", "Gamma (verde)",
      "ガンマ（緑）", "伽马（绿）"}},
    {"gamma-blue",
     {"Gamma (Blue)", "Gamma (Blau)", "Gamma (bleu)", "Gamma (azul)", "Gamma (blu)",
      "ガンマ（青）", "伽马（蓝）"}},
    {"brightness-red",
     {"Brightness (Red)", "Helligkeit (Rot)", "Luminosité (rouge)", "Brillo (rojo)",
      "Luminosità (rosso)", "明るさ（赤）", "亮度（红）"}},
    {"brightness-green",
     {"Brightness (Green)", "Helligkeit (Grün)", "Luminosité (vert)", "Brillo (verde)",
      "Luminosità (verde)", "明るさ（緑）", "亮度（绿）"}},
    {"brightness-blue",
     {"Brightness (Blue)", "Helligkeit (Blau)", "Luminosité (bleu)", "Brillo (azul)",
      "Luminosità (blu)", "明るさ（青）", "亮度（蓝）"}},
    {"contrast-red",
     {"Contrast (Red)", "Kontrast (Rot)", "Contraste (rouge)", "Contraste (rojo)",
      "Contrasto (rosso)", "コントラスト（赤）", "对比度（红）"}},
    {"contrast-green",
     {"Contrast (Green)", "Kontrast (Grün)", "Contraste (vert)", "Contraste (verde)",
      "Contrasto (verde)", "コントラスト（緑）", "对比度（绿）"}},
    {"contrast-blue",
     {"Contrast (Blue)", "Kontrast (Blau)", "Contraste (bleu)", "Contraste (azul)",
      "Contrasto (blu)", "コントラスト（青）", "对比度（蓝）"}},
    {"saturation",
     {"Saturation", "Sättigung", "Saturation", "Saturación", "Saturazione", "彩度", "饱和度"}},
};

// How each language writes a size, as the PPD's page size names do
// ("6 x 4,5 Zoll (153 x 115 mm)"), and its word for a landscape one; in the
// order of kStringsLanguages.
struct SizeWords {
    const char* inch;
    bool decimalComma;
    const char* open;   // before the millimetres
    const char* close;  // after them
    const char* landscape;
};
const SizeWords kSizeWords[7] = {
    {"in", false, " (", ")", ", landscape"},
    {"Zoll", true, " (", ")", ", Querformat"},
    {"pouces", true, " (", ")", ", paysage"},
    {"pulg.", true, " (", ")", ", horizontal"},
    {"pollici", true, " (", ")", ", orizzontale"},
    {"インチ", false, "（", "）", "、横向き"},
    {"英寸", false, "（", "）", "，横向"},
};

// Replaces the first `from` in text by `to`.
void ReplaceOnce(std::string* text, const std::string& from, const std::string& to) {
    const size_t at = text->find(from);
    if (at != std::string::npos) text->replace(at, from.size(), to);
}

// The locale name of a language tag, as the backend's catalogue takes it:
// "zh-CN" -> "zh_CN".
std::string MessageLocale(std::string tag) {
    std::replace(tag.begin(), tag.end(), '-', '_');
    return tag;
}

// A numeric setting's label names its range ("Sharpness (-2 to 8)"): PAPPL's
// printing defaults page gives it a bare number field that only refuses
// values out of range.
std::string RangeNote(const char* key) {
    for (const VendorOption& o : VendorOptions())
        if (o.kind == VendorOption::Kind::kRange && std::string_view(o.ipp) == key)
            return " (" + std::to_string(o.min) + " \u2026 " + std::to_string(o.max) + ")";
    return "";
}

}  // namespace

// The English name ("4.5 x 6 in (114 x 152 mm), landscape") in another
// language's words.
std::string SizeLabel(const std::string& english, size_t column) {
    const SizeWords& w = kSizeWords[column < 7 ? column : 0];
    std::string label = english;
    if (w.decimalComma) std::replace(label.begin(), label.end(), '.', ',');
    ReplaceOnce(&label, ", landscape", w.landscape);
    ReplaceOnce(&label, " in (", std::string(" ") + w.inch + w.open);
    ReplaceOnce(&label, " mm)", std::string(" mm") + w.close);
    return label;
}

std::string StringsFile(const std::string& language) {
    size_t column = 0;
    while (column < 7 && language != kStringsLanguages[column]) ++column;
    if (column == 7) return "";
    std::string file;
    for (const Text& t : kTexts)
        file += std::string("\"") + t.key + "\" = \"" + t.text[column] + RangeNote(t.key) + "\";\n";
    // The sizes as people name them (PAPPL shows "media.<name>" where it has
    // one, else inches to five places), by either of their names.
    for (const IppMedium& m : Media())
        for (const std::string& name : {m.pwgName, m.standardName})
            if (!name.empty())
                file += "\"media." + name + "\" = \"" + SizeLabel(m.label, column) + "\";\n";
    // A waiting job's message (StateReport.h), as the backend says it to
    // CUPS in this language; the job lists show it by the browser's.
    const std::string lang = backend::MessageLanguage(MessageLocale(language).c_str());
    for (const std::string& message : WaitingMessages()) {
        const std::string said = backend::LocalizeLine("INFO: " + message, lang).substr(6);
        file += "\"" + message + "\" = \"" + said + "\";\n";
    }
    return file;
}

void AddDriverStrings(pappl_system_t* system) {
    // PAPPL keeps pointers to the data for as long as the system runs.
    static std::map<std::string, std::string> files;
    for (const char* language : kStringsLanguages) {
        std::string& data = files[language];
        if (data.empty()) data = StringsFile(language);
        const std::string path = std::string("/qp40-") + language + ".strings";
        papplSystemAddStringsData(system, path.c_str(), language, data.c_str());
        papplSystemRemoveResource(system, path.c_str());
        papplSystemAddResourceData(system, path.c_str(), "text/strings", data.data(), data.size());
    }
}

}  // namespace qp40::app
