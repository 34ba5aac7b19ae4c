// The basic URL parser: a state machine over the input's code points, as the URL
// Standard writes it (without the state override that only the URL setters use).
#include <cstddef>
#include <string>

#include "shared/text.hpp"
#include "url/code_points.hpp"
#include "url/percent_encode.hpp"
#include "url/url.hpp"

namespace brenvo::url {
namespace detail {
namespace {

// A value outside the code point range, which at() returns for any position outside the input.
constexpr char32_t kEof = 0xFFFFFFFF;

enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// Two code points: an ASCII letter, then ":" or "|".
bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) &&
         (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

// Compares case-insensitively; `lower` must already be lower case.
bool equals_ascii_lower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(lower[i])) {
      return false;
    }
  }
  return true;
}

// The path state percent-encodes as it reads, so dot segments are also matched in their "%2e"
// forms, in either case.
bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ascii_lower(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ascii_lower(s, ".%2e") || equals_ascii_lower(s, "%2e.") ||
         equals_ascii_lower(s, "%2e%2e");
}

// Counts the bytes that are not UTF-8 continuation bytes; for valid UTF-8 that is the number of
// code points, which the authority state needs to move pointer_ back.
std::ptrdiff_t code_point_count(std::string_view utf8) {
  std::ptrdiff_t count = 0;
  for (const char c : utf8) {
    if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) ++count;
  }
  return count;
}

shared::ErrorText invalid(std::string_view reason) {
  return shared::fail("invalid URL: " + std::string(reason));
}

// Leading and trailing C0 controls and spaces go, and so does every tab and newline.
std::u32string clean_input(std::string_view utf8) {
  const std::u32string decoded = decode_valid_utf8(utf8);
  std::size_t begin = 0, end = decoded.size();
  // The test "<= 0x20" covers all C0 controls and the space.
  while (begin < end && decoded[begin] <= 0x20)
    ++begin;
  while (end > begin && decoded[end - 1] <= 0x20)
    --end;
  std::u32string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    const char32_t c = decoded[i];
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

}  // namespace

// Runs the parse once: run() moves url_ out, and base_ is only borrowed, so it must stay alive
// until run() returns.
class Parser {
 public:
  Parser(std::u32string input, const Url* base) : input_(std::move(input)), base_(base) {}

  shared::Result<Url> run();

 private:
  // Negative positions also give kEof; pointer_ is -1 when a state rewinds at the first code
  // point.
  char32_t at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < input_.size()
               ? input_[static_cast<std::size_t>(i)]
               : kEof;
  }
  // The code point after the current one.
  char32_t next() const { return at(pointer_ + 1); }
  // Depends on url_.scheme_, so in relative states it only reflects the base's scheme once that
  // scheme has been copied in.
  bool special() const { return is_special_scheme(url_.scheme_); }
  bool base_is_file() const { return base_ != nullptr && base_->scheme_ == "file"; }

  // The input from the current code point on starts with a Windows drive letter
  // that is followed by nothing, "/", "\", "?" or "#".
  bool remaining_starts_with_windows_drive_letter() const {
    if (!is_ascii_alpha(at(pointer_))) return false;
    const char32_t second = at(pointer_ + 1);
    if (second != ':' && second != '|') return false;
    const char32_t third = at(pointer_ + 2);
    return third == kEof || third == '/' || third == '\\' || third == '?' || third == '#';
  }

  // A file path made only of a normalised drive letter is kept, so ".." cannot climb above "C:".
  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 &&
        is_normalized_windows_drive_letter(path.front())) {
      return;
    }
    if (!path.empty()) path.pop_back();
  }

  // Needs base_ to be non-null; the relative and file states that call it are only reached with a
  // base.
  void copy_base_authority() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  std::u32string input_;
  const Url* base_;
  Url url_;
  State state_ = State::scheme_start;
  // The component being read, as UTF-8; states clear it when they hand it on.
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  // Signed so that it can be -1; the loop increment then brings it to 0.
  std::ptrdiff_t pointer_ = 0;
};

shared::Result<Url> Parser::run() {
  // Each pass handles the code point at pointer_; a state steps pointer_ back to have the new
  // state read the same code point, or forward to skip one.
  for (;; ++pointer_) {
    const char32_t c = at(pointer_);
    switch (state_) {
      case State::scheme_start:
        if (is_ascii_alpha(c)) {
          append_utf8(buffer_, ascii_lower(c));
          state_ = State::scheme;
        } else {
          state_ = State::no_scheme;
          // Step back so no_scheme reads this same code point.
          --pointer_;
        }
        break;

      case State::scheme:
        if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
          append_utf8(buffer_, ascii_lower(c));
        } else if (c == ':') {
          url_.scheme_ = std::move(buffer_);
          // The moved-from string's contents are unspecified, so it is cleared before reuse.
          buffer_.clear();
          if (url_.scheme_ == "file") {
            state_ = State::file;
          } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
            state_ = State::special_relative_or_authority;
          } else if (special()) {
            state_ = State::special_authority_slashes;
          } else if (next() == '/') {
            state_ = State::path_or_authority;
            // Skips the first '/', so path_or_authority sees what follows it.
            ++pointer_;
          } else {
            // Anything else, such as "mailto:x", has an opaque path.
            url_.has_opaque_path_ = true;
            state_ = State::opaque_path;
          }
        } else {
          // Not a scheme after all: start over, reading the input as relative.
          buffer_.clear();
          state_ = State::no_scheme;
          // Set to -1 so the loop increment restarts at 0; "ab/c" is reread as a relative
          // reference.
          pointer_ = -1;
        }
        break;

      case State::no_scheme:
        if (base_ == nullptr) return invalid("relative URL without a base");
        // Against a base with an opaque path, only a fragment such as "#x" resolves.
        if (base_->has_opaque_path_ && c != '#') {
          return invalid("relative URL against a base with an opaque path");
        }
        if (base_->has_opaque_path_) {
          url_.scheme_ = base_->scheme_;
          url_.has_opaque_path_ = true;
          url_.opaque_path_ = base_->opaque_path_;
          url_.query_ = base_->query_;
          url_.fragment_ = "";
          state_ = State::fragment;
        } else {
          state_ = base_is_file() ? State::file : State::relative;
          --pointer_;
        }
        break;

      case State::special_relative_or_authority:
        if (c == '/' && next() == '/') {
          state_ = State::special_authority_ignore_slashes;
          ++pointer_;
        } else {
          state_ = State::relative;
          --pointer_;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state_ = State::authority;
        } else {
          state_ = State::path;
          --pointer_;
        }
        break;

      case State::relative:
        url_.scheme_ = base_->scheme_;
        if (c == '/' || (special() && c == '\\')) {
          state_ = State::relative_slash;
        } else {
          copy_base_authority();
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = "";
            state_ = State::query;
          } else if (c == '#') {
            url_.fragment_ = "";
            state_ = State::fragment;
          } else if (c != kEof) {
            url_.query_.reset();
            shorten_path();
            state_ = State::path;
            --pointer_;
          }
        }
        break;

      case State::relative_slash:
        if (special() && (c == '/' || c == '\\')) {
          state_ = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state_ = State::authority;
        } else {
          copy_base_authority();
          state_ = State::path;
          --pointer_;
        }
        break;

      case State::special_authority_slashes:
        state_ = State::special_authority_ignore_slashes;
        // Without "//", the code point is read again, so "http:h" still reaches the authority; the
        // next state skips any number of slashes and backslashes.
        if (c == '/' && next() == '/') {
          ++pointer_;
        } else {
          --pointer_;
        }
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state_ = State::authority;
          --pointer_;
        }
        break;

      case State::authority:
        if (c == '@') {
          // The previous '@' is written back as "%40" ahead of this chunk, so "a@b@h" keeps it
          // inside the userinfo.
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (const char32_t code_point : decode_valid_utf8(buffer_)) {
            // Only the first ':' across all chunks separates the username from the password; later
            // ones go into the password.
            if (code_point == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            append_percent_encoded(password_token_seen_ ? url_.password_ : url_.username_,
                                   code_point, EncodeSet::userinfo);
          }
          buffer_.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen_ && buffer_.empty()) return invalid("credentials without a host");
          // Back to the start of what followed the last "@": that is the host.
          pointer_ -= code_point_count(buffer_) + 1;
          buffer_.clear();
          state_ = State::host;
        } else {
          append_utf8(buffer_, c);
        }
        break;

      case State::host:
        // A ':' inside brackets belongs to an IPv6 address, not to the port.
        if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return invalid("missing host");
          auto host = parse_host(buffer_, !special());
          if (!host) return invalid(host.error().text);
          url_.host_ = std::move(host).value();
          buffer_.clear();
          state_ = State::port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          // The terminator is read again by path_start.
          --pointer_;
          if (special() && buffer_.empty()) return invalid("missing host");
          auto host = parse_host(buffer_, !special());
          if (!host) return invalid(host.error().text);
          url_.host_ = std::move(host).value();
          buffer_.clear();
          state_ = State::path_start;
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          append_utf8(buffer_, c);
        }
        break;

      case State::port:
        if (is_ascii_digit(c)) {
          buffer_.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (!buffer_.empty()) {
            unsigned long value = 0;
            for (const char digit : buffer_) {
              value = value * 10 + static_cast<unsigned long>(digit - '0');
              // Checked after each digit so long runs cannot overflow: "65536" fails at its last
              // digit.
              if (value > 65535) return invalid("port out of range");
            }
            const auto port = static_cast<std::uint16_t>(value);
            if (default_port(url_.scheme_) == port) {
              url_.port_.reset();
            } else {
              url_.port_ = port;
            }
            buffer_.clear();
          }
          state_ = State::path_start;
          --pointer_;
        } else {
          return invalid("invalid port");
        }
        break;

      case State::file:
        url_.scheme_ = "file";
        url_.host_ = Host{};
        if (c == '/' || c == '\\') {
          state_ = State::file_slash;
        } else if (base_is_file()) {
          url_.host_ = base_->host_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = "";
            state_ = State::query;
          } else if (c == '#') {
            url_.fragment_ = "";
            state_ = State::fragment;
          } else if (c != kEof) {
            url_.query_.reset();
            // A drive letter in the input replaces the base path instead of resolving against it.
            if (!remaining_starts_with_windows_drive_letter()) {
              shorten_path();
            } else {
              url_.path_.clear();
            }
            state_ = State::path;
            --pointer_;
          }
        } else {
          state_ = State::path;
          --pointer_;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state_ = State::file_host;
        } else {
          if (base_is_file()) {
            url_.host_ = base_->host_;
            if (!remaining_starts_with_windows_drive_letter() && !base_->path_.empty() &&
                is_normalized_windows_drive_letter(base_->path_.front())) {
              url_.path_.push_back(base_->path_.front());
            }
          }
          state_ = State::path;
          --pointer_;
        }
        break;

      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer_;
          if (is_windows_drive_letter(buffer_)) {
            // "file://C:/x": the drive letter is the path's first segment, not a host;
            // the buffer is kept for the path state.
            state_ = State::path;
          } else if (buffer_.empty()) {
            url_.host_ = Host{};
            state_ = State::path_start;
          } else {
            auto host = parse_host(buffer_, !special());
            if (!host) return invalid(host.error().text);
            // "localhost" is stored as the empty host.
            if (host.value().serialized == "localhost") host = Host{};
            url_.host_ = std::move(host).value();
            buffer_.clear();
            state_ = State::path_start;
          }
        } else {
          append_utf8(buffer_, c);
        }
        break;

      case State::path_start:
        // For special URLs one '/' or '\' is consumed as the separator; any other code point is
        // read again in the path state.
        if (special()) {
          state_ = State::path;
          if (c != '/' && c != '\\') --pointer_;
        } else if (c == '?') {
          url_.query_ = "";
          state_ = State::query;
        } else if (c == '#') {
          url_.fragment_ = "";
          state_ = State::fragment;
        } else if (c != kEof) {
          state_ = State::path;
          // Non-special URLs consume a '/' the same way, but not a '\'.
          if (c != '/') --pointer_;
        }
        break;

      case State::path: {
        const bool slash = c == '/' || (special() && c == '\\');
        if (slash || c == kEof || c == '?' || c == '#') {
          // ".." removes the last segment, and at the end or before '?' or '#' it leaves an empty
          // one: "/a/b/.." gives "a", "", written "/a/".
          if (is_double_dot_segment(buffer_)) {
            shorten_path();
            if (!slash) url_.path_.emplace_back();
          } else if (is_single_dot_segment(buffer_) && !slash) {
            url_.path_.emplace_back();
          } else if (!is_single_dot_segment(buffer_)) {
            // Only the first segment of a file path is normalised, so "c|" becomes "c:".
            if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) {
              buffer_[1] = ':';
            }
            url_.path_.push_back(buffer_);
          }
          buffer_.clear();
          if (c == '?') {
            url_.query_ = "";
            state_ = State::query;
          } else if (c == '#') {
            url_.fragment_ = "";
            state_ = State::fragment;
          }
        } else {
          // Each code point is encoded as it is read, which is why dot segments are also matched
          // in encoded form.
          append_percent_encoded(buffer_, c, EncodeSet::path);
        }
        break;
      }

      case State::opaque_path:
        if (c == '?') {
          url_.query_ = "";
          state_ = State::query;
        } else if (c == '#') {
          url_.fragment_ = "";
          state_ = State::fragment;
        } else if (c == ' ') {
          // A space right before the query or fragment is kept visible as "%20", so the
          // path does not end in a space that could be lost.
          url_.opaque_path_ += (next() == '?' || next() == '#') ? "%20" : " ";
        } else if (c != kEof) {
          append_percent_encoded(url_.opaque_path_, c, EncodeSet::c0_control);
        }
        break;

      case State::query:
        if (c == '#' || c == kEof) {
          // The query collects raw code points and encodes them all at once, using the
          // special-query set for special schemes.
          append_percent_encoded(*url_.query_, buffer_,
                                 special() ? EncodeSet::special_query : EncodeSet::query);
          buffer_.clear();
          if (c == '#') {
            url_.fragment_ = "";
            state_ = State::fragment;
          }
        } else {
          append_utf8(buffer_, c);
        }
        break;

      case State::fragment:
        if (c != kEof) append_percent_encoded(*url_.fragment_, c, EncodeSet::fragment);
        break;
    }
    // Stops only at a real end: -1 also gives kEof but means "reread index 0". A state that
    // rewinds from the end moves pointer_ back onto input, so the new state sees the end again.
    if (at(pointer_) == kEof && pointer_ >= 0) break;
  }
  return std::move(url_);
}

}  // namespace detail

shared::Result<Url> parse_url(std::string_view input, const Url* base) {
  // decode_valid_utf8 needs valid UTF-8, so invalid input is rejected first.
  if (const auto error = shared::utf8_error(input)) return detail::invalid(*error);
  return detail::Parser(detail::clean_input(input), base).run();
}

}  // namespace brenvo::url
