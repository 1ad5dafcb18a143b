/*
 * Turns a request into a response, or into a verdict on opening the page socket. respond trades
 * the token in a query on / for a session cookie through login, and serves assets only to requests
 * whose cookie loggedIn accepts. For a socket request upgradeVerdict gives a status, and refusal
 * makes a refusing one into a response. The responses are all built on base and so carry the same
 * basic headers.
 */
#include "web/routes.h"

#include <string>
#include <string_view>

#include "web/assets.h"

namespace http = boost::beast::http;

namespace {

// Inline script and style do not run under this policy, so the page must load both as files from
// its own origin.
constexpr char kPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

constexpr char kLoginText[] =
    "<!doctype html><meta charset=utf-8><title>zOLVARA</title>"
    "<p>Not logged in. Open the address that <code>zOLVARA --web</code> printed "
    "(the token is also in nodes/web.token).</p>";

std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

HttpResponse base(const HttpRequest& request, http::status status, const char* type) {
  HttpResponse r{status, request.version()};
  r.set(http::field::server, "zOLVARA");
  r.set(http::field::content_type, type);
  r.set(http::field::cache_control, "no-store");
  r.set("X-Content-Type-Options", "nosniff");
  r.set("Referrer-Policy", "no-referrer");
  r.set("X-Frame-Options", "DENY");
  r.set("Content-Security-Policy", kPolicy);
  r.keep_alive(request.keep_alive());
  return r;
}

HttpResponse text(const HttpRequest& request, http::status status, const char* body) {
  HttpResponse r = base(request, status, "text/html; charset=utf-8");
  r.body() = body;
  // Sets Content-Length from the body, so it has to follow the assignment.
  r.prepare_payload();
  return r;
}

bool loggedIn(App& app, const HttpRequest& request) {
  auto cookie = request.find(http::field::cookie);
  if (cookie == request.end()) return false;
  std::string_view header(cookie->value().data(), cookie->value().size());
  return authSessionValid(&app.auth, header, monotonicMs());
}

HttpResponse login(App& app, const HttpRequest& request, std::string_view token, int64_t* delayMs) {
  // Only a wrong token sets delayMs; respond has put it at 0 for the other outcomes.
  if (!authTokenMatches(app.auth, token)) {
    *delayMs = authFailureDelay(&app.auth, monotonicMs());
    return text(request, http::status::unauthorized, kLoginText);
  }
  const char* id = authNewSession(&app.auth, monotonicMs());
  if (!id) return text(request, http::status::internal_server_error, "no random bytes");
  HttpResponse r = text(request, http::status::see_other, "");
  std::string cookie = std::string(kSessionCookie) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict";
  // A browser may refuse a Secure cookie over plain HTTP, so the attribute is added only when this
  // server does TLS itself.
  if (app.tls) cookie += "; Secure";
  r.set(http::field::set_cookie, cookie);
  // The token leaves the address bar and the history.
  r.set(http::field::location, "/");
  return r;
}

// The Origin's host and port, as the browser wrote them, against the Host it asked.
bool sameOrigin(App& app, const HttpRequest& request) {
  auto origin = request.find(http::field::origin);
  auto host = request.find(http::field::host);
  if (origin == request.end() || host == request.end() || host->value().empty()) return false;
  std::string_view o(origin->value().data(), origin->value().size());
  std::string_view h(host->value().data(), host->value().size());
  // Without TLS of its own a reverse proxy may have taken the browser's https.
  for (std::string_view scheme : {"https://", "http://"}) {
    if (app.tls && scheme == "http://") continue;
    if (o.size() == scheme.size() + h.size() && o.substr(0, scheme.size()) == scheme && o.substr(scheme.size()) == h)
      return true;
  }
  return false;
}

}  // namespace

HttpResponse respond(App& app, const HttpRequest& request, int64_t* delayMs) {
  *delayMs = 0;
  std::string_view target(request.target().data(), request.target().size());
  std::string_view path = pathOf(target);
  if (request.method() != http::verb::get) {
    HttpResponse r = text(request, http::status::method_not_allowed, "only GET");
    r.set(http::field::allow, "GET");
    return r;
  }
  if (path == "/") {
    std::string_view token = queryValue(target, "token");
    // Any query on / is a login attempt, even /?x=1; only a bare / goes on to the asset.
    if (target.find('?') != std::string_view::npos) return login(app, request, token, delayMs);
  }
  const Asset* asset = findAsset(path);
  if (!asset) return text(request, http::status::not_found, "not found");
  if (!loggedIn(app, request)) return text(request, http::status::unauthorized, kLoginText);
  HttpResponse r = base(request, http::status::ok, asset->type);
  r.body().assign(reinterpret_cast<const char*>(asset->data), asset->size);
  r.prepare_payload();
  return r;
}

// Path, session and origin are tested in that order and the first failure decides. The origin
// matters because browsers let a page of another site try to open a WebSocket here. 200 means only
// that the upgrade may go on.
int upgradeVerdict(App& app, const HttpRequest& request) {
  std::string_view target(request.target().data(), request.target().size());
  if (pathOf(target) != kSocketPath) return 404;
  if (!loggedIn(app, request)) return 401;
  if (!sameOrigin(app, request)) return 403;
  return 200;
}

HttpResponse refusal(const HttpRequest& request, int status) {
  const char* body = status == 401 ? kLoginText : status == 403 ? "wrong origin" : "not found";
  HttpResponse r = text(request, static_cast<http::status>(status), body);
  // Overrides the keep-alive that base copied from the request, so the connection is not reused
  // after a refusal.
  r.keep_alive(false);
  return r;
}
