// The page and its assets, compiled into the program: nothing else is ever served.
#pragma once
#include <cstddef>
#include <string_view>

struct Asset {
  const char* path;  // as requested: "/", "/app.js"
  const char* type;  // Content-Type
  const unsigned char* data;
  size_t size;
};

// The asset at the path, or nullptr.
const Asset* findAsset(std::string_view path);
