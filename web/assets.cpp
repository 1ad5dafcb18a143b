#include "web/assets.h"

#include "page_data.h"  // made at build time from web/page/

namespace {

constexpr Asset kAssets[] = {
    {"/", "text/html; charset=utf-8", kIndexHtml, sizeof kIndexHtml},
    {"/app.js", "text/javascript; charset=utf-8", kAppJs, sizeof kAppJs},
    {"/app.css", "text/css; charset=utf-8", kAppCss, sizeof kAppCss},
};

}  // namespace

const Asset* findAsset(std::string_view path) {
  for (const Asset& a : kAssets)
    if (path == a.path) return &a;
  return nullptr;
}
