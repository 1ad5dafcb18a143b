// What each request gets. Only the built-in page and its assets are served, and only to a
// browser logged in with the token; the login itself trades the token for a session cookie.
#pragma once
#include <boost/beast/http.hpp>
#include <cstdint>

#include "web/app.h"

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

constexpr char kSocketPath[] = "/ws";

// The answer to a plain request. delayMs is set to how long to hold it back (a failed login),
// or -1: close the connection unanswered.
HttpResponse respond(App& app, const HttpRequest& request, int64_t* delayMs);

// May this upgrade become a page socket? 200 yes; otherwise the status to refuse it with:
// 401 without a session, 403 for an Origin that is not this server's, 404 elsewhere than /ws.
int upgradeVerdict(App& app, const HttpRequest& request);
// The refusal itself.
HttpResponse refusal(const HttpRequest& request, int status);
