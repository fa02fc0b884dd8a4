/*
 * Turns the key=value lines of the daemon's printer information file into the texts the status
 * window shows. ReadInfoFile fills the *_Log fields through ApplyInfoText, or sets the offline
 * values when the file is missing or unreadable. updateStatus then derives the display fields:
 * media size, message and status first, because the status code decides whether the media counts
 * are forced to zero, then the media details and the counters. Display fields such as the status
 * text, icon and last total count persist across polls, so a poll with an unlisted code or no
 * count keeps earlier values.
 */
#include "StatusLogic.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QStringList>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <optional>
#include <thread>

#include "Paths.h"
#include "SharedFolder.h"

namespace qp40::statusinfo {

// Printer status code -> text key and icon. Codes not listed keep the
// previous status on screen.
const StatusRow gStatusTable_QP40[] = {
    {0, "st_00000", "PrtStsIdle.png"},           {1, "st_00001", "PrtStsPrinting.png"},
    {500, "st_00500", "PrtStsCooling.png"},      {900, "st_00900", "PrtStsIdle.png"},
    {1000, "st_01000", "PrtStsCoverOpen.png"},   {1010, "st_01010", "PrtStsNoScrapBox.png"},
    {1100, "st_01100", "PrtStsPaperEnd.png"},    {1200, "st_01200", "PrtStsRibbonEnd.png"},
    {1300, "st_01300", "PrtStsPaperJam.png"},    {1400, "st_01400", "PrtStsRibbonErr.png"},
    {1500, "st_01500", "PrtStsPaperErr.png"},    {1600, "st_01600", "PrtStsSystemErr01.png"},
    {2000, "st_02000", "PrtStsSystemErr01.png"}, {2100, "st_02100", "PrtStsSystemErr01.png"},
    {2200, "st_02200", "PrtStsSystemErr01.png"}, {2300, "st_02300", "PrtStsSystemErr01.png"},
    {2400, "st_02400", "PrtStsSystemErr01.png"}, {2500, "st_02500", "PrtStsSystemErr01.png"},
    {2600, "st_02600", "PrtStsSystemErr01.png"}, {2610, "st_02610", "PrtStsSystemErr01.png"},
    {2700, "st_02700", "PrtStsSystemErr01.png"}, {2800, "st_02800", "PrtStsSystemErr01.png"},
    {3000, "st_03000", "PrtStsSystemErr01.png"}, {99999, "st_99999", "PrtStsOffline.png"},
};
// Computed from the array, so a new row needs no other change.
const size_t gStatusTableSize_QP40 = sizeof(gStatusTable_QP40) / sizeof(gStatusTable_QP40[0]);

const char* const gStatusIconFiles[12] = {
    "PrtStsCooling.png",  "PrtStsCoverOpen.png", "PrtStsIdle.png",      "PrtStsNoScrapBox.png",
    "PrtStsOffline.png",  "PrtStsPaperEnd.png",  "PrtStsPaperErr.png",  "PrtStsPaperJam.png",
    "PrtStsPrinting.png", "PrtStsRibbonEnd.png", "PrtStsRibbonErr.png", "PrtStsSystemErr01.png",
};

namespace {

// Status codes that force the media counts to zero; 99999 is also assumed when no status is read.
constexpr int32_t kStatusRibbonEnd = 1200;
constexpr int32_t kStatusOffline = 99999;

// Keys of the information file the window reads, and where each value goes.
struct KeyField {
    const char* prefix;
    // Member pointers let one loop fill or clear every read value.
    QString StatusState::*field;
};
// Each prefix ends in '=', so "MEDIA_REMAIN=" never matches a "MEDIA_REMAIN_HALF=" line.
const KeyField kKeys[] = {
    {"PRINTER_STATUS=", &StatusState::m_statusStr_Log},
    {"PRINTER_MESSAGE=", &StatusState::m_messageStr_Log},
    {"PRINTER_SERIAL_NO=", &StatusState::m_serialStr_Log},
    {"MEDIA_SIZE=", &StatusState::m_sizeStr_Log},
    {"MEDIA_INITIAL=", &StatusState::m_initialStr_Log},
    {"MEDIA_REMAIN=", &StatusState::m_remainStr_Log},
    {"MEDIA_REMAIN_HALF=", &StatusState::m_remainHalfStr_Log},
    {"TOTAL_COUNT=", &StatusState::m_totalCountStr_Log},
    {"PRINTER_VERSION=", &StatusState::m_firmVersion_Log},
};

// Reads a whole information file of the shared folder as UTF-8; false when
// it cannot be read or decoded. Only the daemon's files count: a regular
// file of root's of at most 64 KiB, opened without blocking or following a
// link, so nothing planted at the name can freeze or end the window.
bool ReadUtf8(const QString& path, QByteArray* bytes) {
    const QString folder = QString::fromStdString(qp40::paths::CacheFolder());
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // The path must sit directly in the cache folder: "<folder>/x/y" fails because its left part
    // is "<folder>/x". Only the name after the slash is read, relative to the opened folder.
    if (slash < 0 || path.left(slash) != folder) return false;
    const qp40::platform::UniqueFd dir = qp40::platform::OpenSharedFolder(false);
    if (!dir) return false;
    const std::optional<std::string> content = qp40::platform::ReadSharedFile(
        dir.get(), path.mid(slash + 1).toStdString(), qp40::platform::FileTrust::kRootOnly);
    if (!content) return false;
    *bytes = QByteArray(content->data(), static_cast<qsizetype>(content->size()));
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(*bytes);
    // *bytes is already filled even when decoding fails; the caller then retries or goes offline.
    return !decoder.hasError();
}

QString Dashes() {
    return QStringLiteral("---");
}

}  // namespace

QString Text(const char* key) {
    return QCoreApplication::translate("StatusInfo", key);
}

QString CountText(const char* key, int n) {
    // n selects the plural form and fills %n.
    return QCoreApplication::translate("StatusInfo", key, nullptr, n);
}

QString LocaleNumber(int64_t n) {
    return QLocale().toString(static_cast<qlonglong>(n));
}

bool LoadTranslation(QTranslator* translator) {
    const QString folder = QStringLiteral(":/i18n");
    // Tries StatusInfo_<language> from the resources first, then falls back to the English file.
    if (translator->load(QLocale(), QStringLiteral("StatusInfo"), QStringLiteral("_"), folder)) {
        return true;
    }
    return translator->load(QStringLiteral("StatusInfo_en"), folder);
}

int64_t LongNumberOf(const QString& value) {
    const QByteArray bytes = value.toUtf8();
    // strtoll stops at the first non-digit: "  42abc" gives 42 and "abc" gives 0; out-of-range
    // text saturates at the long long limits.
    return std::strtoll(bytes.constData(), nullptr, 10);
}

int32_t NumberOf(const QString& value) {
    const int64_t n = LongNumberOf(value);
    // Clamped so that "3000000000" becomes INT32_MAX rather than wrapping into a valid table code.
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(n);
}

void StatusState::SetOfflineValues() {
    // Clears every read value, then sets the offline status and message codes that getStatus and
    // getStatusMessageString render.
    for (const KeyField& k : kKeys) (this->*k.field).clear();
    m_statusStr_Log = QStringLiteral("99999");
    m_messageStr_Log = QStringLiteral("00006");
}

bool StatusState::ApplyInfoText(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError()) return false;
    // Only the first matching key of a line is used; a key repeated on a later line overwrites the
    // earlier value.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        for (const KeyField& k : kKeys) {
            const QLatin1String prefix(k.prefix);
            if (!line.startsWith(prefix)) continue;
            QString value = line.mid(prefix.size());
            // Removes every double quote, not only the outer ones: "\"A 1\"" becomes A 1.
            value.remove(QLatin1Char('"'));
            if (k.field == &StatusState::m_serialStr_Log) {
                // Only the serial has %20 decoded: "AB%2012" becomes "AB 12".
                value.replace(QStringLiteral("%20"), QStringLiteral(" "));
            }
            this->*k.field = value;
            break;
        }
    }
    return true;
}

void StatusState::ReadInfoFile(const QString& path) {
    // An empty or missing path goes offline at once, with no retry.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        SetOfflineValues();
        return;
    }
    QByteArray bytes;
    if (!ReadUtf8(path, &bytes)) {
        // The daemon may be rewriting the file: one more try a moment later.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!ReadUtf8(path, &bytes)) {
            SetOfflineValues();
            return;
        }
    }
    // ReadUtf8 has already checked the UTF-8, so this only applies the lines.
    ApplyInfoText(bytes);
}

int32_t StatusState::getMediaSizeString(int32_t /*model*/) {
    // Reset to dashes on each poll; 0 for an empty or unlisted code tells updateStatus the media
    // is unknown.
    m_sizeStr = Dashes();
    if (m_sizeStr_Log.isEmpty()) return 0;
    switch (const int32_t code = NumberOf(m_sizeStr_Log)) {
        case 210:
            m_sizeStr = Text("size_00210");
            return code;
        case 301:
            m_sizeStr = Text("size_00301");
            return code;
        case 310:
            m_sizeStr = Text("size_00310");
            return code;
        case 400:
            m_sizeStr = Text("size_00400");
            return code;
        default:
            return 0;
    }
}

bool StatusState::getHalfMediaSizeString(int32_t /*model*/) {
    m_halfSizeStr.clear();
    // An empty size is no error, only no half text; 301 has no half text either; an unlisted code
    // returns false, which stops MediaDetails at count_unknown.
    if (m_sizeStr_Log.isEmpty()) return true;
    switch (NumberOf(m_sizeStr_Log)) {
        case 210:
            m_halfSizeStr = Text("half_size_210");
            return true;
        case 301:
            return true;
        case 310:
            m_halfSizeStr = Text("half_size_310");
            return true;
        case 400:
            m_halfSizeStr = Text("half_size_400");
            return true;
        default:
            return false;
    }
}

int32_t StatusState::getStatus() {
    // The code is returned even when unlisted, so updateStatus can still test it for ribbon end or
    // offline.
    const int32_t code = m_statusStr_Log.isEmpty() ? kStatusOffline : NumberOf(m_statusStr_Log);
    for (size_t i = 0; i < gStatusTableSize_QP40; ++i) {
        if (gStatusTable_QP40[i].code != code) continue;
        m_statusStr = Text(gStatusTable_QP40[i].key);
        m_stsImg = QLatin1String(gStatusTable_QP40[i].icon);
        break;
    }
    return code;
}

void StatusState::getStatusMessageString() {
    m_messageStr.clear();
    if (m_messageStr_Log.isEmpty()) return;
    const int32_t code = NumberOf(m_messageStr_Log);
    // Only these ranges have texts; the key is zero-padded to five digits, so 104 gives
    // "ms_00104". Any other code leaves the message empty.
    const bool known =
        (code >= 1 && code <= 6) || (code >= 100 && code <= 108) || (code >= 200 && code <= 210);
    if (!known) return;
    const QByteArray key = QStringLiteral("ms_%1").arg(code, 5, 10, QLatin1Char('0')).toLatin1();
    m_messageStr = Text(key.constData());
}

// Media details text and bar value from the counts. Each form of the line
// is one translatable pattern, so translators own its words, spacing,
// punctuation and plural forms; the numbers follow the locale.
int StatusState::MediaDetails(bool forcedZero) {
    m_sizeDitailsStr = Text("count_unknown");
    // Without both counts the text stays count_unknown and the bar at 0.
    if (m_initialStr_Log.isEmpty() || m_remainStr_Log.isEmpty()) return 0;
    const int32_t initial = NumberOf(m_initialStr_Log);
    const int32_t remain = forcedZero ? 0 : NumberOf(m_remainStr_Log);
    if (!getHalfMediaSizeString(m_model)) return 0;
    // An initial count of 0 is not divided by; the text stays count_unknown, with the half-size
    // text added when there is one.
    if (initial == 0) {
        if (!m_halfSizeStr.isEmpty()) {
            m_sizeDitailsStr = Text("count_unknown_half").arg(m_sizeDitailsStr, m_halfSizeStr);
        }
        return 0;
    }
    // Single precision, truncated toward zero: 53 of 100 shows 52.
    const float ratio = static_cast<float>(remain) / static_cast<float>(initial);
    // When forcedZero is set, remain is 0, so the bar is 0 whatever was read.
    const int bar = static_cast<int>(ratio * 100.0f);
    // %L1 and %Ln: the counts in the locale's digits and grouping.
    m_sizeDitailsStr = CountText("count", initial).arg(remain);
    if (!m_halfSizeStr.isEmpty()) {
        const int32_t half = forcedZero ? 0 : NumberOf(m_remainHalfStr_Log);
        // The half-count pattern wraps the full line as %1 and the half-size text as %2, with its
        // plural form taken from the half count.
        m_sizeDitailsStr = CountText("count_half", half).arg(m_sizeDitailsStr, m_halfSizeStr);
    }
    return bar;
}

// The total count keeps the last one read while the printer is not offline.
QString StatusState::TotalCountText() {
    if (!m_totalCountStr_Log.isEmpty()) {
        m_totalCountStr = m_totalCountStr_Log;
        // Each count read replaces the saved one; "12345" shows as 12,345 in an English locale.
        return LocaleNumber(LongNumberOf(m_totalCountStr));
    }
    // Without a count this poll, the saved one shows only while a status is read and it is not
    // offline; otherwise dashes.
    if (!m_totalCountStr.isEmpty() && !m_statusStr_Log.isEmpty() &&
        NumberOf(m_statusStr_Log) != kStatusOffline) {
        return LocaleNumber(LongNumberOf(m_totalCountStr));
    }
    return Dashes();
}

DisplayTexts StatusState::updateStatus() {
    // The media size must be known first, because an unknown size below adds ms_00108 and forces
    // the counts to zero.
    const int32_t sizeCode = getMediaSizeString(m_model);
    getStatusMessageString();
    const int32_t status = getStatus();
    // Ribbon end and offline show zero remaining whatever the file says.
    bool forcedZero = status == kStatusRibbonEnd || status == kStatusOffline;
    if (sizeCode == 0 && !forcedZero) {
        m_messageStr = QStringLiteral("%1\n%2").arg(m_messageStr, Text("ms_00108"));
        forcedZero = true;
    }
    DisplayTexts out;
    out.bar = MediaDetails(forcedZero);
    out.mediaSize = m_sizeStr;
    out.mediaCount = m_sizeDitailsStr;
    out.icon = m_stsImg;
    out.status = m_statusStr;
    out.message = m_messageStr;
    out.totalCount = TotalCountText();
    // A missing serial or firmware version shows as dashes.
    out.serialNumber = m_serialStr_Log.isEmpty() ? Dashes() : m_serialStr_Log;
    out.firmVersion = m_firmVersion_Log.isEmpty() ? Dashes() : m_firmVersion_Log;
    return out;
}

}  // namespace qp40::statusinfo
