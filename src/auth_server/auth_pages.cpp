#include "auth_server/auth_pages.h"

#include "records/json_value.h"

namespace pellorin::auth_server {
namespace {

struct PageLook {
  std::string_view title;
  std::string_view heading;
  std::string_view mark;
  std::string_view accent;
  std::string_view accent_rgb;
  std::string_view hover;
};

constexpr PageLook kSuccess{"Authorization Successful", "✅ Authorization Successful", "✓", "#10b981",
                            "16, 185, 129", "#059669"};
constexpr PageLook kFailure{"Authorization Failed", "❌ Authorization Failed", "✗", "#ef4444", "239, 68, 68",
                            "#dc2626"};

constexpr std::string_view kSuccessParagraph =
    "You have successfully authorized your Google account. Please open the Pellorin software.";

// The address as a script string literal that cannot end the script element.
std::string script_string(std::string_view text) {
  std::string literal;
  json::write_string(text, literal);
  std::string out;
  for (size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] == '<' && i + 1 < literal.size() && literal[i + 1] == '/') out += "<\\";
    else out += literal[i];
  }
  return out;
}

std::string render(const PageLook& look, std::string_view paragraph_html, std::string_view web_app_url) {
  std::string a(look.accent), rgb(look.accent_rgb);
  std::string page;
  page.reserve(3000 + paragraph_html.size());
  page += "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"UTF-8\">\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n<title>";
  page += look.title;
  page += "</title>\n<style>\n"
          "* { margin: 0; padding: 0; box-sizing: border-box; }\n"
          "body { font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', 'PingFang SC', 'Hiragino Sans GB', "
          "'Microsoft YaHei', 'Helvetica Neue', Helvetica, Arial, sans-serif; "
          "background: linear-gradient(135deg, #1e293b 0%, #0f172a 100%); min-height: 100vh; display: flex; "
          "align-items: center; justify-content: center; color: #e2e8f0; }\n"
          ".container { text-align: center; max-width: 400px; padding: 2rem; }\n"
          ".icon { width: 80px; height: 80px; background: " + a +
          "; border-radius: 50%; display: flex; align-items: center; justify-content: center; "
          "margin: 0 auto 1.5rem; box-shadow: 0 10px 25px rgba(" + rgb + ", 0.3); }\n"
          ".icon::before { content: '";
  page += look.mark;
  page += "'; font-size: 2.5rem; color: white; font-weight: bold; }\n"
          "h1 { font-size: 1.5rem; font-weight: 600; margin-bottom: 0.5rem; color: #f8fafc; }\n"
          "p { color: #94a3b8; margin-bottom: 2rem; line-height: 1.6; }\n"
          ".button { background: " + a +
          "; color: white; border: none; padding: 0.75rem 2rem; border-radius: 0.5rem; font-size: 1rem; "
          "font-weight: 500; cursor: pointer; transition: all 0.2s; text-decoration: none; display: inline-block; }\n"
          ".button:hover { background: " + std::string(look.hover) +
          "; transform: translateY(-1px); box-shadow: 0 4px 12px rgba(" + rgb + ", 0.4); }\n"
          "@media (max-width: 480px) {\n"
          "  .container { padding: 1rem; }\n"
          "  h1 { font-size: 1.25rem; }\n"
          "  .icon { width: 60px; height: 60px; }\n"
          "  .icon::before { font-size: 2rem; }\n"
          "}\n</style>\n</head>\n<body>\n<div class=\"container\">\n<div class=\"icon\"></div>\n<h1>";
  page += look.heading;
  page += "</h1>\n<p>";
  page += paragraph_html;
  page += "</p>\n<button class=\"button\" onclick=\"openWebsite()\">Back to website</button>\n</div>\n<script>\n"
          "function openWebsite() {\n  window.location.href = ";
  page += script_string(web_app_url);
  page += ";\n}\n</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string auth_success_page(std::string_view web_app_url) {
  return render(kSuccess, kSuccessParagraph, web_app_url);
}

std::string auth_failure_page(std::string_view message, std::string_view web_app_url) {
  return render(kFailure, html_escape(message), web_app_url);
}

}  // namespace pellorin::auth_server
