// The compiled-in translations, generated from po/zh_CN.po at build time.
#pragma once

#include <cstddef>

namespace qv {

struct CatalogEntry {
  const char* english;
  const char* translated;
};

// Sorted by english (byte order), for a binary search.
extern const CatalogEntry kChineseCatalog[];
extern const std::size_t kChineseCatalogSize;

}  // namespace qv
