// What the status window shows, worked out from the printer information
// file without any window: the read values, the status and message texts,
// the icon, the media details, the bar value and the counter fields.
//
// Texts are looked up by key in the "StatusInfo" translation context; a key
// without a translation shows the key itself.
#pragma once

#include <QString>
#include <QTranslator>
#include <cstdint>

namespace qp40::statusinfo {

// The localized text of key.
QString Text(const char* key);
// The localized text of a counted key, in the plural form n takes in the
// language; its %n or %Ln is n.
QString CountText(const char* key, int n);
// n as the user's locale writes it (digit grouping: 123.456 in German).
QString LocaleNumber(int64_t n);

// Loads the window's texts for the user's language from the resources,
// English when there is none for it.
bool LoadTranslation(QTranslator* translator);

// The leading decimal integer of a value: blanks skipped, a sign allowed,
// leading zeros allowed; 0 when the text does not begin with a number.
int32_t NumberOf(const QString& value);
int64_t LongNumberOf(const QString& value);

// The status code table: code, text key, icon file.
struct StatusRow {
    int32_t code;
    const char* key;
    const char* icon;
};
extern const StatusRow gStatusTable_QP40[];
extern const size_t gStatusTableSize_QP40;

// The twelve status icon files, in loading order.
extern const char* const gStatusIconFiles[12];
inline constexpr const char* kOfflineIcon = "PrtStsOffline.png";

// The texts the window's value fields show after one poll.
struct DisplayTexts {
    QString mediaSize;
    QString mediaCount;
    int bar = 0;
    QString icon;  // icon file name; empty for none
    QString status;
    QString message;
    QString totalCount;
    QString serialNumber;
    QString firmVersion;
};

class StatusState {
  public:
    // Reads the information file into the read values; a missing file, or
    // one unreadable as UTF-8 twice 100 ms apart, gives the offline values.
    void ReadInfoFile(const QString& path);
    // Applies the text of one file (lines at line feeds); keys missing from
    // it keep their previous values. False when it is not valid UTF-8.
    bool ApplyInfoText(const QByteArray& bytes);
    void SetOfflineValues();

    int32_t getMediaSizeString(int32_t model);
    bool getHalfMediaSizeString(int32_t model);
    int32_t getStatus();
    void getStatusMessageString();

    // Evaluates one poll and returns the texts of every field (updateUI's input).
    DisplayTexts updateStatus();

    // Read values, quotes removed, as in the file.
    QString m_statusStr_Log, m_messageStr_Log, m_serialStr_Log, m_sizeStr_Log, m_initialStr_Log,
        m_remainStr_Log, m_remainHalfStr_Log, m_totalCountStr_Log, m_firmVersion_Log;

    // Display values.
    QString m_statusStr, m_messageStr;
    QString m_stsImg = kOfflineIcon;
    int32_t m_model = 1;
    QString m_sizeStr, m_halfSizeStr, m_sizeDitailsStr;
    QString m_totalCountStr;  // last count read; survives polls without one

  private:
    int MediaDetails(bool forcedZero);
    QString TotalCountText();
};

}  // namespace qp40::statusinfo
