#include "Common.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "Paths.h"
#include "SharedFolder.h"

namespace {

constexpr size_t kMaxJobNumberDigits = 10;
constexpr double kFixedFirmwareVersion = 1.53;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// Removes from text every character found in chars.
void RemoveAll(std::string& text, const char* chars) {
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
        if (std::strchr(chars, c) == nullptr || c == '\0') kept.push_back(c);
    }
    text.swap(kept);
}

// "Print_<job-id>.log"; empty when the job-id is not a job number.
std::string JobFileName(const char* jobId) {
    if (!IsJobNumber(jobId)) return {};
    return std::string(qp40::paths::kJobFilePrefix) + jobId + std::string(qp40::paths::kLogSuffix);
}

}  // namespace

/*
 * 'wrappedPpdOpenFile()' - Open a PPD for default lookups.
 *
 * The handle exists even when the file does not: every lookup then finds
 * nothing and the job runs on built-in defaults.
 */
ppdfile_s* wrappedPpdOpenFile(const char* path) {
    if (path == nullptr) return nullptr;
    auto* ppd = static_cast<ppdfile_s*>(std::calloc(1, sizeof(ppdfile_s)));
    if (ppd == nullptr) return nullptr;
    ppd->file = std::fopen(path, "r");
    return ppd;
}

/*
 * 'wrappedPpdFindDefChoice()' - Find the default choice of one keyword.
 *
 * The file is scanned from its start for every lookup, 255 characters per
 * read, so a longer line is tested piece by piece.
 */
char* wrappedPpdFindDefChoice(ppdfile_s* ppd, const char* keyword) {
    if (ppd == nullptr || keyword == nullptr || ppd->file == nullptr) return nullptr;
    std::rewind(ppd->file);

    char prefix[256];
    std::snprintf(prefix, sizeof prefix, "*Default%s: ", keyword);
    const size_t prefixLen = std::strlen(prefix);

    char line[256];
    while (std::fgets(line, sizeof line, ppd->file) != nullptr) {
        if (std::strncmp(line, prefix, prefixLen) != 0) continue;
        // The value is the first word after the prefix. The keyword never
        // becomes part of a scan format, so a "%" in it is harmless.
        char word[256];
        if (std::sscanf(line + prefixLen, "%255s", word) != 1) return nullptr;
        std::memcpy(ppd->value, word, sizeof word);
        return ppd->value;
    }
    return nullptr;
}

/*
 * 'wrappedPpdClose()' - Close a PPD handle.
 */
void wrappedPpdClose(ppdfile_s* ppd) {
    if (ppd == nullptr) return;
    if (ppd->file != nullptr) std::fclose(ppd->file);
    std::free(ppd);
}

/*
 * '_GetCupsValue()' - Look up a setting: job option, then PPD default.
 */
const char* _GetCupsValue(const char* keyword, int numOptions, cups_option_s* options,
                          ppdfile_s* ppd) {
    if (keyword == nullptr) return nullptr;
    if (const char* value = cupsGetOption(keyword, numOptions, options)) return value;
    // Applications often send only "media" for the page size.
    if (std::strcmp(keyword, "PageSize") == 0) {
        if (const char* media = cupsGetOption("media", numOptions, options)) return media;
    }
    if (ppd == nullptr) return nullptr;
    return wrappedPpdFindDefChoice(ppd, keyword);
}

/*
 * 'IsJobNumber()' - Check that a job-id is a plain job number.
 */
bool IsJobNumber(const char* jobId) {
    if (jobId == nullptr) return false;
    const size_t len = std::strlen(jobId);
    if (len == 0 || len > kMaxJobNumberDigits) return false;
    for (size_t i = 0; i < len; ++i) {
        if (jobId[i] < '0' || jobId[i] > '9') return false;
    }
    return true;
}

/*
 * 'JobFilePath()' - Path of the job's printer information file.
 */
std::string JobFilePath(const char* jobId) {
    const std::string name = JobFileName(jobId);
    return name.empty() ? name : qp40::paths::CacheFolder() + "/" + name;
}

namespace {
thread_local const std::string* tJobInfo = nullptr;
}  // namespace

ScopedJobInfo::ScopedJobInfo(const std::string* text) : previous_(tJobInfo), set_(text != nullptr) {
    if (set_) tJobInfo = text;
}

ScopedJobInfo::~ScopedJobInfo() {
    if (set_) tJobInfo = previous_;
}

/*
 * 'ReadJobFile()' - Content of the job's information file, if trusted.
 */
std::optional<std::string> ReadJobFile(const char* jobId) {
    const std::string name = JobFileName(jobId);
    if (name.empty()) return std::nullopt;
    if (tJobInfo != nullptr) return *tJobInfo;
    const qp40::platform::UniqueFd folder = qp40::platform::OpenSharedFolder(false);
    if (!folder) return std::nullopt;
    return qp40::platform::ReadSharedFile(folder.get(), name, qp40::platform::FileTrust::kRootOnly);
}

/*
 * '_GetValuePrInfoFile()' - Read one key of the job information file.
 *
 * The first line that contains the key is used. What follows the key is
 * reduced by dropping every character of the key itself, the quotes and the
 * line feed; for key="digits" lines that leaves exactly the digits.
 */
int _GetValuePrInfoFile(const char* key, const char* jobId, char* out, int outSize) {
    if (key == nullptr || key[0] == '\0') return 0;
    std::optional<std::string> content = ReadJobFile(jobId);
    if (!content || content->empty()) return 0;
    // The checked bytes are scanned as the file would be, line by line.
    UniqueFile file(fmemopen(content->data(), content->size(), "r"));
    if (!file) return 0;

    char line[256];
    while (std::fgets(line, sizeof line, file.get()) != nullptr) {
        const char* match = std::strstr(line, key);
        if (match == nullptr) continue;
        std::string text(match);
        RemoveAll(text, key);
        RemoveAll(text, "\"");
        RemoveAll(text, "\n");
        if (out != nullptr && outSize > 0 && text.size() < static_cast<size_t>(outSize)) {
            std::memcpy(out, text.c_str(), text.size() + 1);
        }
        return 0;
    }
    return 0;
}

/*
 * '_GetFirmwVersion()' - The printer's firmware version (fixed).
 */
int _GetFirmwVersion(long /*device*/, double* version) {
    if (version == nullptr) return 3;
    *version = kFixedFirmwareVersion;
    return 0;
}
