#pragma once
// The two pages the browser tab gets after a sign-in redirect: one template,
// self-contained (style and script inline), with a button back to the web
// application.

#include <string>
#include <string_view>

namespace pellorin::auth_server {

// The maker's web application, where the pages' button leads.
inline constexpr std::string_view kWebAppUrl = "https://app.quembrel.org";

// The same page for every provider and every pair of tokens; it never shows one.
std::string auth_success_page(std::string_view web_app_url = kWebAppUrl);
// The message is shown as text: every character of markup is escaped.
std::string auth_failure_page(std::string_view message, std::string_view web_app_url = kWebAppUrl);

// "&", "<", ">", the double quote and the apostrophe as entities; nothing else changes.
std::string html_escape(std::string_view text);

}  // namespace pellorin::auth_server
