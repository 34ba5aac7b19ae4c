#pragma once
// Which files of the page folder go into the program: index.html, app.js, i18n.js,
// styles.css, locales/*.json and locales/README.md.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brenvo::tools {

struct PageFile {
  std::string key;  // the path inside the program, "/locales/en.json"
  std::filesystem::path source;
};

struct PageFolder {
  std::vector<PageFile> files;       // in a fixed order: the four page files, then locales
  std::vector<std::string> missing;  // expected page files that are not there (yet)
};

// `app_js` replaces ui/app.js when the page's script is built somewhere else.
PageFolder read_page_folder(const std::filesystem::path& root,
                            const std::optional<std::filesystem::path>& app_js);

}  // namespace brenvo::tools
