// The ICC step's tables on disk: one entry per profile content and
// LittleCMS version, written by root (qp40-icc-cache) and read by the
// filter, so a job with a known profile starts its first page as fast as
// its later ones.
//
// An entry is <cache folder>/<SHA-256 of the profile, hex>.lut:
//   "QP40ICC\0", format 1, LittleCMS's version, the profile's SHA-256,
//   the tables' length, the tables (IccLut.h Serialize), their SHA-256.
// The reader takes only root's regular file in root's folder, writable by
// nobody else, and only when every field matches; anything else is no
// entry (the filter then sets the transform up itself, and the next run of
// the cache tool writes the entry again).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "IccLut.h"

namespace qp40::icc {

// The entry's file name for a profile's bytes ("" when no hash is to be had).
std::string CacheEntryName(const std::vector<unsigned char>& profile);

// The tables of a profile from the cache, or nothing (no entry, or one that
// is damaged, foreign, of another LittleCMS or not trusted).
std::optional<Rgb8Lut> LoadCachedTables(const std::vector<unsigned char>& profile);

// Writes the entry for a profile (made and checked by the caller): the
// folder is made when missing (0755), the entry written under a fresh name
// (0644) and renamed over the old one. False when it could not be written.
bool StoreCachedTables(const std::vector<unsigned char>& profile, const Rgb8Lut& tables);

}  // namespace qp40::icc
