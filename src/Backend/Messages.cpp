/*
 * Puts the backend's INFO lines into the job's language by matching the English text against a
 * fixed table and substituting that row's translation. A row may hold one "%s", whose matched
 * value is carried into the translation unchanged. MessageLanguage maps a locale name to a column,
 * EnvironmentLanguage picks the locale from the environment, and LocalizeLine tries the whole text
 * first, then each sentence. A line that is not an INFO line, an empty language or any unknown
 * sentence leaves the line as written.
 */
#include "Messages.h"

#include <cstdlib>
#include <optional>
#include <cstring>

namespace qp40::backend {

namespace {

// Each message in English (the text the backend writes) and in every
// language of the driver. "%s" stands for one value carried over as it is.
struct Message {
    // The English text is both what the backend writes and the pattern that Localize matches lines
    // against.
    const char* en;
    const char* de;
    const char* fr;
    const char* es;
    const char* it;
    const char* ja;
    const char* zh_CN;
};

// French: U+00A0 before a colon, U+202F before a semicolon.
const Message kMessages[] = {
    {"Ready to print.", "Bereit zum Drucken.", "Prête à imprimer.", "Lista para imprimir.",
     "Pronta per la stampa.", "印刷できます。", "就绪，可以打印。"},
    {"Printing.", "Druckt.", "Impression en cours.", "Imprimiendo.", "Stampa in corso.",
     "印刷中です。", "正在打印。"},
    {"Cooling down.", "Kühlt ab.", "Refroidissement en cours.", "Enfriando.",
     "Raffreddamento in corso.", "冷却中です。", "正在冷却。"},
    {"The printer cover is open.", "Die Abdeckung des Druckers ist offen.",
     "Le capot de l'imprimante est ouvert.", "La cubierta de la impresora está abierta.",
     "Il coperchio della stampante è aperto.", "プリンターのカバーが開いています。",
     "打印机机盖已打开。"},
    {"The scrap box is missing.", "Der Abfallbehälter fehlt.", "Le bac à déchets est absent.",
     "Falta la caja de recortes.", "Manca il contenitore degli scarti.",
     "紙くずボックスが取り付けられていません。", "废纸盒未安装。"},
    {"The paper has run out.", "Das Papier ist verbraucht.", "Le papier est épuisé.",
     "Se ha agotado el papel.", "La carta è esaurita.", "用紙がなくなりました。",
     "相纸已用完。"},
    {"The ribbon has run out.", "Das Farbband ist verbraucht.", "Le ruban est épuisé.",
     "Se ha agotado la cinta.", "Il nastro è esaurito.", "インクリボンを使い切りました。",
     "色带已用完。"},
    {"Paper jam.", "Papierstau.", "Bourrage papier.", "Atasco de papel.", "Carta inceppata.",
     "紙づまりです。", "发生卡纸。"},
    {"Ribbon error.", "Farbbandfehler.", "Erreur de ruban.", "Error de cinta.",
     "Errore del nastro.", "インクリボンエラーです。", "色带错误。"},
    {"Paper error.", "Papierfehler.", "Erreur de papier.", "Error de papel.",
     "Errore della carta.", "用紙エラーです。", "相纸错误。"},
    {"System error.", "Systemfehler.", "Erreur système.", "Error del sistema.",
     "Errore di sistema.", "システムエラーです。", "系统错误。"},
    {"The printer does not respond.", "Der Drucker antwortet nicht.",
     "L'imprimante ne répond pas.", "La impresora no responde.", "La stampante non risponde.",
     "プリンターが応答しません。", "打印机无响应。"},
    {"Printer error.", "Druckerfehler.", "Erreur de l'imprimante.", "Error de la impresora.",
     "Errore della stampante.", "プリンターエラーです。", "打印机错误。"},
    {"Printer busy.", "Der Drucker ist beschäftigt.", "Imprimante occupée.",
     "Impresora ocupada.", "Stampante occupata.", "プリンターは処理中です。", "打印机正忙。"},
    {"Printer busy; waiting.", "Der Drucker ist beschäftigt; es wird gewartet.",
     "Imprimante occupée\u202f; attente en cours.", "Impresora ocupada; esperando.",
     "Stampante occupata; in attesa.", "プリンターが処理中のため、待機しています。",
     "打印机正忙，正在等待。"},
    {"Sending data to printer.", "Daten werden an den Drucker gesendet.",
     "Envoi des données à l'imprimante.", "Enviando datos a la impresora.",
     "Invio dei dati alla stampante.", "プリンターにデータを送信しています。",
     "正在向打印机发送数据。"},
    {"Waiting for printer QP-40 (%s) to become available.",
     "Warten, bis der Drucker QP-40 (%s) verfügbar ist.",
     "En attente de l'imprimante QP-40 (%s).",
     "Esperando a que la impresora QP-40 (%s) esté disponible.",
     "In attesa che la stampante QP-40 (%s) sia disponibile.",
     "プリンター QP-40（%s）が使用可能になるのを待っています。",
     "正在等待打印机 QP-40（%s）可用。"},
    {"Printer QP-40 (%s) is not connected; the job will be retried.",
     "Der Drucker QP-40 (%s) ist nicht angeschlossen; der Auftrag wird erneut versucht.",
     "L'imprimante QP-40 (%s) n'est pas connectée\u202f; la tâche sera relancée.",
     "La impresora QP-40 (%s) no está conectada; se volverá a intentar el trabajo.",
     "La stampante QP-40 (%s) non è collegata; il lavoro verrà ritentato.",
     "プリンター QP-40（%s）が接続されていません。ジョブは後で再試行されます。",
     "打印机 QP-40（%s）未连接，稍后将重试该作业。"},
    {"The printer is not ready; the job will be retried.",
     "Der Drucker ist nicht bereit; der Auftrag wird erneut versucht.",
     "L'imprimante n'est pas prête\u202f; la tâche sera relancée.",
     "La impresora no está lista; se volverá a intentar el trabajo.",
     "La stampante non è pronta; il lavoro verrà ritentato.",
     "プリンターの準備ができていません。ジョブは後で再試行されます。",
     "打印机未就绪，稍后将重试该作业。"},
    {"The job waits and goes on when the printer is ready.",
     "Der Auftrag wartet und wird fortgesetzt, sobald der Drucker bereit ist.",
     "La tâche attend et reprendra dès que l'imprimante sera prête.",
     "El trabajo espera y continuará cuando la impresora esté lista.",
     "Il lavoro attende e riprenderà quando la stampante sarà pronta.",
     "プリンターの準備ができると、ジョブは自動的に再開されます。",
     "作业正在等待，打印机就绪后将自动继续。"},
    {"%s print(s) of this job were already made; they are skipped.",
     "%s Ausdruck(e) dieses Auftrags wurde(n) bereits gedruckt; sie werden übersprungen.",
     "%s tirage(s) de cette tâche ont déjà été imprimés\u202f; ils sont ignorés.",
     "%s impresión(es) de este trabajo ya se hicieron; se omiten.",
     "%s stampa/e di questo lavoro sono già state eseguite; vengono saltate.",
     "このジョブの %s 枚はすでに印刷済みのため、省略します。",
     "此作业已打印 %s 张，将跳过这些张。"},
};

// Any other key, including "", gives the English text, so Localize then returns the text in
// English.
const char* InLanguage(const Message& m, const std::string& lang) {
    if (lang == "de") return m.de;
    if (lang == "fr") return m.fr;
    if (lang == "es") return m.es;
    if (lang == "it") return m.it;
    if (lang == "ja") return m.ja;
    if (lang == "zh_CN") return m.zh_CN;
    return m.en;
}

// The value text takes for the "%s" of pattern, if it matches at all.
bool Matches(const std::string& text, const std::string& pattern, std::string* value) {
    // Only the first "%s" counts; the value is whatever lies between the fixed head and tail, and
    // it may be empty. For example "Waiting for printer QP-40 (A1B2) to become available." gives
    // "A1B2".
    const size_t slot = pattern.find("%s");
    if (slot == std::string::npos) return text == pattern;
    const std::string head = pattern.substr(0, slot), tail = pattern.substr(slot + 2);
    // Keeps head and tail from overlapping in a text too short to hold both.
    if (text.size() < head.size() + tail.size()) return false;
    if (text.compare(0, head.size(), head) != 0) return false;
    if (text.compare(text.size() - tail.size(), tail.size(), tail) != 0) return false;
    *value = text.substr(head.size(), text.size() - head.size() - tail.size());
    return true;
}

}  // namespace

std::string MessageLanguage(const char* locale) {
    if (locale == nullptr) return "";
    // Drops the codeset and modifier: "de_DE.UTF-8" becomes "de_DE" and "fr@euro" becomes "fr".
    const std::string name(locale, std::strcspn(locale, ".@"));
    // A name matches a language on its own or followed by "_", so "de_AT" gives "de" while "den"
    // gives nothing.
    for (const char* lang : {"de", "fr", "es", "it", "ja"})
        if (name == lang || name.rfind(std::string(lang) + "_", 0) == 0) return lang;
    // Simplified Chinese only: Taiwan's and Hong Kong's get English.
    if (name == "zh_CN" || name == "zh_SG" || name == "zh") return "zh_CN";
    return "";
}

std::string EnvironmentLanguage() {
    // The first variable that is set and non-empty decides, even when it maps to English: LC_ALL=C
    // with LANG=de_DE gives "".
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(var);
        if (value != nullptr && *value != '\0') return MessageLanguage(value);
    }
    return "";
}

// One message of the table in lang, if text is one.
std::optional<std::string> Localize(const std::string& text, const std::string& lang) {
    // The first matching row wins.
    for (const Message& m : kMessages) {
        std::string value;
        if (!Matches(text, m.en, &value)) continue;
        std::string out = InLanguage(m, lang);
        const size_t slot = out.find("%s");
        // The translation's "%s" may sit elsewhere in the sentence, as in the Japanese rows, so
        // the value is placed by finding the slot in the translated text.
        if (slot != std::string::npos) out.replace(slot, 2, value);
        return out;
    }
    return std::nullopt;
}

std::string LocalizeLine(const std::string& line, const std::string& lang) {
    static const std::string kInfo = "INFO: ";
    // A line shorter than "INFO: " also fails this compare and comes back unchanged.
    if (lang.empty() || line.compare(0, kInfo.size(), kInfo) != 0) return line;
    const std::string text = line.substr(kInfo.size());
    // The whole text is tried first, so a "%s" value that itself holds ". " is not cut into
    // sentences.
    if (auto whole = Localize(text, lang)) return kInfo + *whole;
    // A state and what the job does about it ("The ribbon has run out. The
    // job waits ..."): each sentence on its own, all of them or none.
    std::string out;
    // Japanese and Chinese sentences are joined with no space between them.
    const bool cjk = lang == "ja" || lang == "zh_CN";
    for (size_t start = 0; start < text.size();) {
        // The period stays with its sentence: "The ribbon has run out. The job waits and goes on
        // when the printer is ready." splits into "The ribbon has run out." and the sentence after
        // it.
        size_t end = text.find(". ", start);
        end = end == std::string::npos ? text.size() : end + 1;
        auto part = Localize(text.substr(start, end - start), lang);
        // One sentence the table does not have returns the line as written, never a
        // half-translated one.
        if (!part) return line;
        if (!out.empty() && !cjk) out += ' ';
        out += *part;
        // Skips the space that followed the period.
        start = end < text.size() ? end + 1 : end;
    }
    return kInfo + out;
}

}  // namespace qp40::backend
