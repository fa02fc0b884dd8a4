#include "IccTableCache.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <lcms2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Paths.h"
#include "SharedFolder.h"

namespace qp40::icc {

namespace {

using platform::UniqueFd;
using Digest = std::array<unsigned char, 32>;

constexpr char kMagic[8] = {'Q', 'P', '4', '0', 'I', 'C', 'C', '\0'};
constexpr uint32_t kFormat = 1;
// Header: magic, format, LittleCMS version, profile digest, tables length.
constexpr size_t kHeaderBytes = sizeof kMagic + 4 + 4 + 32 + 4;
// The largest tables: a CLUT of 255 points a side would be 99 MB; real
// ones have 33 (216 KiB). Entries past this size are not ours.
constexpr off_t kMaxEntryBytes = 8 * 1024 * 1024;

bool Sha256(const void* data, size_t size, Digest& digest) {
    return cupsHashData("sha2-256", data, size, digest.data(), digest.size()) ==
           static_cast<ssize_t>(digest.size());
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t GetU32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint32_t LittleCmsVersion() {
    return static_cast<uint32_t>(cmsGetEncodedCMMversion());
}

// The cache folder, when it is root's and writable by nobody else.
UniqueFd OpenCacheFolder() {
    const std::string folder = paths::Resolve(paths::kIccTableCache);
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_uid != 0 || (st.st_mode & 022) != 0) {
        return UniqueFd();
    }
    return fd;
}

// The whole entry, when it is root's regular file, writable by nobody else,
// with one link and of a size an entry can have.
std::optional<std::vector<uint8_t>> ReadEntry(int dirFd, const std::string& name) {
    UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 ||
        (st.st_mode & 022) != 0 || st.st_nlink != 1 || st.st_size < 0 ||
        st.st_size > kMaxEntryBytes) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n <= 0) return std::nullopt;
        done += static_cast<size_t>(n);
    }
    return bytes;
}

// The tables of an entry when every field matches this profile and this
// LittleCMS.
std::optional<Rgb8Lut> ParseEntry(const std::vector<uint8_t>& e, const Digest& profile) {
    if (e.size() < kHeaderBytes + 32 || std::memcmp(e.data(), kMagic, sizeof kMagic) != 0) {
        return std::nullopt;
    }
    const uint8_t* p = e.data() + sizeof kMagic;
    if (GetU32(p) != kFormat || GetU32(p + 4) != LittleCmsVersion()) return std::nullopt;
    if (std::memcmp(p + 8, profile.data(), profile.size()) != 0) return std::nullopt;
    const uint32_t length = GetU32(p + 40);
    if (length != e.size() - kHeaderBytes - 32) return std::nullopt;
    const uint8_t* tables = e.data() + kHeaderBytes;
    Digest digest{};
    if (!Sha256(tables, length, digest) ||
        std::memcmp(digest.data(), tables + length, digest.size()) != 0) {
        return std::nullopt;
    }
    return Parse(tables, length);
}

// Makes a folder of ours that may be missing, 0755 whatever the umask
// (the filter, user lp, reads it); true when it is there.
bool MakeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0) return ::chmod(path.c_str(), 0755) == 0;
    return errno == EEXIST;
}

}  // namespace

std::string CacheEntryName(const std::vector<unsigned char>& profile) {
    Digest digest{};
    if (!Sha256(profile.data(), profile.size(), digest)) return "";
    char hex[2 * 32 + 1];
    cupsHashString(digest.data(), digest.size(), hex, sizeof hex);
    return std::string(hex) + ".lut";
}

/*
 * 'LoadCachedTables()' - A profile's tables from root's cache, if trusted.
 */
std::optional<Rgb8Lut> LoadCachedTables(const std::vector<unsigned char>& profile) {
    Digest digest{};
    if (!Sha256(profile.data(), profile.size(), digest)) return std::nullopt;
    const UniqueFd dir = OpenCacheFolder();
    if (!dir) return std::nullopt;
    const std::string name = CacheEntryName(profile);
    const auto entry = ReadEntry(dir.get(), name);
    if (!entry) return std::nullopt;
    auto tables = ParseEntry(*entry, digest);
    if (!tables) {
        std::fprintf(stderr, "DEBUG: ICC table cache entry %s is damaged or foreign; ignored\n",
                     name.c_str());
    }
    return tables;
}

/*
 * 'StoreCachedTables()' - Write a profile's entry: fresh file, then rename.
 */
bool StoreCachedTables(const std::vector<unsigned char>& profile, const Rgb8Lut& tables) {
    Digest digest{}, tablesDigest{};
    const std::vector<uint8_t> body = Serialize(tables);
    if (!Sha256(profile.data(), profile.size(), digest) ||
        !Sha256(body.data(), body.size(), tablesDigest)) {
        return false;
    }
    std::vector<uint8_t> entry(kMagic, kMagic + sizeof kMagic);
    PutU32(entry, kFormat);
    PutU32(entry, LittleCmsVersion());
    entry.insert(entry.end(), digest.begin(), digest.end());
    PutU32(entry, static_cast<uint32_t>(body.size()));
    entry.insert(entry.end(), body.begin(), body.end());
    entry.insert(entry.end(), tablesDigest.begin(), tablesDigest.end());

    // /var/cache is the system's; below a test root it may be missing.
    std::error_code ec;
    std::filesystem::create_directories(
        std::filesystem::path(paths::Resolve(paths::kIccTableCacheParent)).parent_path(), ec);
    if (!MakeFolder(paths::Resolve(paths::kIccTableCacheParent)) ||
        !MakeFolder(paths::Resolve(paths::kIccTableCache))) {
        return false;
    }
    const UniqueFd dir = OpenCacheFolder();
    if (!dir) return false;
    const std::string name = CacheEntryName(profile);
    const std::string temp = "." + name + "." + std::to_string(::getpid());
    UniqueFd fd(::openat(dir.get(), temp.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) return false;
    bool ok = ::fchmod(fd.get(), 0644) == 0;
    for (size_t done = 0; ok && done < entry.size();) {
        const ssize_t n = ::write(fd.get(), entry.data() + done, entry.size() - done);
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd.get()) == 0;
    fd.reset();
    if (ok) ok = ::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) == 0;
    if (!ok) ::unlinkat(dir.get(), temp.c_str(), 0);
    return ok;
}

}  // namespace qp40::icc
