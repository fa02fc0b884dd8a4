/*
 * Makes or refreshes root's ICC table cache entry for each profile named on the command line, or
 * else for each regular .icc or .icm file of the package's profile folder. RunIccCacheTool checks
 * the arguments and the effective user, then hands each path to UpdateEntry. UpdateEntry reads the
 * bytes and keeps an entry that LoadCachedTables already accepts. Otherwise it asks
 * VerifiedTablesOfProfile for tables checked on every colour and stores them. A profile whose
 * transform the tables cannot reproduce still counts as a success, because the filter then
 * converts through LittleCMS. Each outcome is reported as one line on out.
 */
#include "IccCacheTool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "ColorTransform.h"
#include "IccTableCache.h"
#include "Paths.h"
#include "SharedFolder.h"

namespace {

// The package's profiles: regular *.icc and *.icm files of its folder.
std::vector<std::string> PackageProfiles() {
    std::vector<std::string> found;
    const std::string folder = qp40::paths::Resolve(qp40::paths::kIccFolder);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return found;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // A name needs at least one character before its four-character extension, so ".icc" alone
        // is skipped and "a.icc" is kept.
        if (name.size() < 5) continue;
        std::string ext = name.substr(name.size() - 4);
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
            return static_cast<char>(std::tolower(c));
        });
        if (ext != ".icc" && ext != ".icm") continue;
        struct stat st {};
        const std::string path = folder + "/" + name;
        // lstat rather than stat, so a symbolic link is not followed and is left out.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) found.push_back(path);
    }
    ::closedir(dir);
    // Sorted so the report's order does not depend on the directory's order.
    std::sort(found.begin(), found.end());
    return found;
}

// A profile's bytes, when it is a regular file.
bool ReadProfile(const std::string& path, std::vector<unsigned char>& bytes) {
    const qp40::platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        st.st_size > 64 * 1024 * 1024) {
        return false;
    }
    bytes.resize(static_cast<size_t>(st.st_size));
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// One profile's entry: kept when good, else made, checked and written.
bool UpdateEntry(const std::string& path, std::FILE* out) {
    std::vector<unsigned char> bytes;
    if (!ReadProfile(path, bytes)) {
        std::fprintf(out, "%s: cannot be read\n", path.c_str());
        return false;
    }
    if (qp40::icc::LoadCachedTables(bytes)) {
        std::fprintf(out, "%s: up to date\n", path.c_str());
        return true;
    }
    const auto tables = VerifiedTablesOfProfile(path.c_str());
    if (!tables) {
        std::fprintf(out, "%s: no tables (LittleCMS converts with this profile)\n", path.c_str());
        return true;
    }
    if (!qp40::icc::StoreCachedTables(bytes, *tables)) {
        std::fprintf(out, "%s: the entry could not be written\n", path.c_str());
        return false;
    }
    std::fprintf(out, "%s: written %s\n", path.c_str(), qp40::icc::CacheEntryName(bytes).c_str());
    return true;
}

}  // namespace

int RunIccCacheTool(int argc, char* argv[], std::FILE* out) {
    std::vector<std::string> profiles;
    for (int i = 1; i < argc; ++i) {
        // Any argument starting with "-" counts as an option and ends the run before anything is
        // read.
        if (argv[i][0] == '-') {
            std::fprintf(out, "usage: qp40-icc-cache [PROFILE...]\n");
            return 2;
        }
        profiles.push_back(argv[i]);
    }
    // The filter trusts only root's entries.
    if (::geteuid() != 0) {
        std::fprintf(out, "qp40-icc-cache: must be run as root\n");
        return 2;
    }
    if (profiles.empty()) profiles = PackageProfiles();
    bool ok = true;
    // ok is on the right of &&, so every profile is still processed after one fails.
    for (const std::string& p : profiles) ok = UpdateEntry(p, out) && ok;
    return ok ? 0 : 1;
}
