// One thread, one io_context: every connection and every door link is an asynchronous
// operation on it, so no state is shared between threads.
#include "web/http.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "web/command.h"
#include "web/routes.h"
#include "web/viewjson.h"
#include "web/nodewatch.h"

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;
using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

namespace {

constexpr int kMaxConnections = 64;
constexpr int kLinkMs = 1000;
constexpr auto kRequestTime = std::chrono::seconds(30);
constexpr uint32_t kAllRows = (1u << kScreenRows) - 1;

int connections = 0;

struct Counted {
  Counted() { ++connections; }
  ~Counted() { --connections; }
};

std::string notice(const char* type, const char* name, const char* text) {
  std::string out = "{\"t\":";
  appendJsonAscii(out, type);
  out += ",\"id\":";
  appendJsonAscii(out, name);
  out += ",\"text\":";
  appendJsonAscii(out, text);
  out += '}';
  return out;
}

// A page socket. It lists the nodes as they change and bridges at most one door: the door's
// screen and status go out as JSON, the page's key words go to the door. Writes are never
// queued up behind a slow phone: what is due is remembered as flags and rows, and the newest
// state goes out once the socket takes more.
template <class Stream>
class PageSocket : public PagePeer, public std::enable_shared_from_this<PageSocket<Stream>> {
 public:
  PageSocket(App& app, Stream&& stream) : app_(app), ws_(std::move(stream)), door_(ws_.get_executor()) {}
  ~PageSocket() override {
    app_.remove(this);
    closeDoor();
  }

  void run(HttpRequest request) {
    ws_.read_message_max(kFrameMax);
    // A page that only watches sends nothing: pings keep it (browsers answer them), and a phone
    // that went away is noticed when they go unanswered.
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& r) { r.set(http::field::server, "zOLVARA"); }));
    auto self = this->shared_from_this();
    ws_.async_accept(request, [self](error_code ec) {
      if (ec) return;
      self->app_.peers.push_back(self.get());
      self->open_ = true;
      self->nodesDue_ = true;
      self->pump();
      self->read();
    });
  }

  void nodesChanged() override {
    nodesDue_ = true;
    pump();
  }

 private:
  void read() {
    auto self = this->shared_from_this();
    ws_.async_read(in_, [self](error_code ec, size_t) {
      if (ec) {
        self->finish();  // closed, failed, or a frame over the limit (Beast closes with 1009)
        return;
      }
      std::string text = beast::buffers_to_string(self->in_.data());
      self->in_.consume(self->in_.size());
      if (!self->ws_.got_text() || !self->handle(text)) {
        self->refuse();
        return;
      }
      self->read();
    });
  }

  bool handle(const std::string& text) {
    Command c = parseCommand(text);
    switch (c.kind) {
      case CommandKind::attach:
        attach(c);
        return true;
      case CommandKind::detach:
        if (link_) notices_.push_back(notice("detached", link_name_.c_str(), "detached"));
        closeDoor();
        pump();
        return true;
      case CommandKind::keys:
        if (link_ && !consoleLinkSendKeys(link_.get(), c.keys, c.keyCount)) doorGone();
        return true;
      case CommandKind::invalid:
        break;
    }
    return false;
  }

  void refuse() {
    finish();
    auto self = this->shared_from_this();
    ws_.async_close(websocket::close_code::policy_error, [self](error_code) {});
  }

  void attach(const Command& c) {
    closeDoor();
    auto link = std::make_unique<ConsoleLink>();
    LinkResult r = consoleLinkOpen(app_.dir, c.name, c.node, kModeAttach, kLinkMs, link.get());
    if (r != LinkResult::ok) {
      notices_.push_back(notice("error", c.name, linkResultText(r)));
      pump();
      return;
    }
    link_ = std::move(link);
    link_name_ = c.name;
    door_.assign(link_->fd);
    ++generation_;
    screenSent_ = false;
    rowsDue_ = 0;
    screenDue_ = statusDue_ = false;
    notices_.push_back(notice("attached", c.name, ""));
    // The door's first word (and a screen sent with it) came with the link.
    fromDoor((link_->view.haveStatus ? kViewStatus : 0) | (link_->view.haveScreen ? kViewScreen : 0));
  }

  void waitDoor() {
    auto self = this->shared_from_this();
    uint32_t generation = generation_;
    door_.async_wait(net::posix::stream_descriptor::wait_read, [self, generation](error_code ec) {
      if (ec == net::error::operation_aborted || generation != self->generation_ || !self->link_) return;
      self->fromDoor(ec ? kViewGone : consoleLinkRead(self->link_.get()));
    });
  }

  void fromDoor(int got) {
    ConsoleView& view = link_->view;
    if ((got & kViewScreen) && view.haveScreen) {
      uint32_t rows = screenSent_ ? 0 : kAllRows;
      for (int r = 0; r < kScreenRows; ++r)
        if (view.screen.rowDirty[r]) {
          rows |= 1u << r;
          view.screen.rowDirty[r] = false;
        }
      rowsDue_ |= rows;
      screenDue_ = true;
      screenSent_ = true;
    }
    if ((got & kViewStatus) && view.haveStatus) statusDue_ = true;
    if (got & kViewGone) {
      doorGone();
      return;
    }
    waitDoor();
    pump();
  }

  void doorGone() {
    notices_.push_back(notice("detached", link_name_.c_str(), "the door has ended"));
    closeDoor();
    pump();
  }

  void closeDoor() {
    if (!link_) return;
    ++generation_;
    error_code ignored;
    door_.cancel(ignored);
    door_.release();
    consoleLinkClose(link_.get());
    link_.reset();
    screenDue_ = statusDue_ = false;
    rowsDue_ = 0;
  }

  // The next message that is due, newest state first written when the socket is free.
  bool next(std::string* out) {
    if (!notices_.empty()) {
      *out = std::move(notices_.front());
      notices_.pop_front();
      return true;
    }
    if (nodesDue_ && app_.nodes) {
      nodesDue_ = false;
      *out = app_.nodes->json();
      return true;
    }
    if (statusDue_ && link_) {
      statusDue_ = false;
      *out = statusJson(link_->view.status);
      return true;
    }
    if (screenDue_ && link_) {
      *out = screenJson(link_->view.screen, rowsDue_);
      screenDue_ = false;
      rowsDue_ = 0;
      return true;
    }
    return false;
  }

  void pump() {
    if (!open_ || writing_ || !next(&out_)) return;
    writing_ = true;
    ws_.text(true);
    auto self = this->shared_from_this();
    ws_.async_write(net::buffer(out_), [self](error_code ec, size_t) {
      self->writing_ = false;
      if (ec) {
        self->finish();
        return;
      }
      self->pump();
    });
  }

  void finish() {
    open_ = false;
    app_.remove(this);
    closeDoor();
  }

  App& app_;
  Counted counted_;
  websocket::stream<Stream> ws_;
  beast::flat_buffer in_;
  net::posix::stream_descriptor door_;
  std::unique_ptr<ConsoleLink> link_;
  std::string link_name_;
  uint32_t generation_ = 0;
  bool open_ = false, writing_ = false;
  bool nodesDue_ = false, statusDue_ = false, screenDue_ = false, screenSent_ = false;
  uint32_t rowsDue_ = 0;
  std::deque<std::string> notices_;
  std::string out_;
};

void closeStream(PlainStream& s) {
  error_code ignored;
  s.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

void closeStream(TlsStream& s) {
  beast::get_lowest_layer(s).expires_after(std::chrono::seconds(5));
  s.async_shutdown([](error_code) {});
}

// One HTTP connection: requests in turn until it closes or becomes a page socket.
template <class Stream>
class HttpConnection : public std::enable_shared_from_this<HttpConnection<Stream>> {
 public:
  HttpConnection(App& app, Stream&& stream) : app_(app), stream_(std::move(stream)), timer_(stream_.get_executor()) {}

  void run() {
    auto self = this->shared_from_this();
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      beast::get_lowest_layer(stream_).expires_after(kRequestTime);
      stream_.async_handshake(ssl::stream_base::server, [self](error_code ec) {
        if (!ec) self->read();
      });
    } else {
      read();
    }
  }

 private:
  void read() {
    parser_.emplace();
    parser_->header_limit(8192);
    parser_->body_limit(1024);
    beast::get_lowest_layer(stream_).expires_after(kRequestTime);
    auto self = this->shared_from_this();
    http::async_read(stream_, buffer_, *parser_, [self](error_code ec, size_t) {
      if (ec) {
        if (ec != http::error::end_of_stream) return;
        closeStream(self->stream_);
        return;
      }
      self->request(self->parser_->release());
    });
  }

  void request(HttpRequest req) {
    if (websocket::is_upgrade(req)) {
      int verdict = upgradeVerdict(app_, req);
      if (verdict != 200) {
        write(refusal(req, verdict));
        return;
      }
      beast::get_lowest_layer(stream_).expires_never();
      std::make_shared<PageSocket<Stream>>(app_, std::move(stream_))->run(std::move(req));
      return;
    }
    int64_t delayMs = 0;
    HttpResponse res = respond(app_, req, &delayMs);
    if (delayMs < 0) {
      closeStream(stream_);
      return;
    }
    if (delayMs == 0) {
      write(std::move(res));
      return;
    }
    // A failed login: answered in its turn, one a second.
    beast::get_lowest_layer(stream_).expires_never();
    response_ = std::move(res);
    timer_.expires_after(std::chrono::milliseconds(delayMs));
    auto self = this->shared_from_this();
    timer_.async_wait([self](error_code ec) {
      if (!ec) self->write(std::move(self->response_));
    });
  }

  void write(HttpResponse res) {
    response_ = std::move(res);
    beast::get_lowest_layer(stream_).expires_after(kRequestTime);
    auto self = this->shared_from_this();
    http::async_write(stream_, response_, [self](error_code ec, size_t) {
      if (ec) return;
      if (!self->response_.keep_alive()) {
        closeStream(self->stream_);
        return;
      }
      self->read();
    });
  }

  App& app_;
  Counted counted_;
  Stream stream_;
  net::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  HttpResponse response_;
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(net::io_context& io, App& app) : app_(app), acceptor_(io), tls_(ssl::context::tls_server) {}

  bool open(char* url, size_t urlSize, char* error, size_t errorSize) {
    if (app_.tls && !loadTls(error, errorSize)) return false;
    tcp::endpoint endpoint;
    std::memcpy(endpoint.data(), &app_.options.address, app_.options.addressLength);
    endpoint.resize(app_.options.addressLength);
    error_code ec;
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
      std::snprintf(error, errorSize, "cannot listen on %s: %s", app_.options.listen, ec.message().c_str());
      return false;
    }
    tcp::endpoint bound = acceptor_.local_endpoint();
    sockaddr_storage address{};
    std::memcpy(&address, bound.data(), bound.size());
    char hostPort[128];
    formatHostPort(address, hostPort, sizeof hostPort);
    std::snprintf(url, urlSize, "%s://%s/", app_.tls ? "https" : "http", hostPort);
    return true;
  }

  void accept() {
    auto self = shared_from_this();
    acceptor_.async_accept([self](error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted) return;
      if (!ec && connections < kMaxConnections) self->start(std::move(socket));
      self->accept();
    });
  }

 private:
  bool loadTls(char* error, size_t errorSize) {
    error_code ec;
    tls_.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                     ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    tls_.use_certificate_chain_file(app_.options.certificate, ec);
    if (ec) {
      std::snprintf(error, errorSize, "WebCertificate %s: %s", app_.options.certificate, ec.message().c_str());
      return false;
    }
    tls_.use_private_key_file(app_.options.key, ssl::context::pem, ec);
    if (ec) {
      std::snprintf(error, errorSize, "WebKey %s: %s", app_.options.key, ec.message().c_str());
      return false;
    }
    return true;
  }

  void start(tcp::socket socket) {
    if (app_.tls)
      std::make_shared<HttpConnection<TlsStream>>(app_, TlsStream(PlainStream(std::move(socket)), tls_))->run();
    else
      std::make_shared<HttpConnection<PlainStream>>(app_, PlainStream(std::move(socket)))->run();
  }

  App& app_;
  tcp::acceptor acceptor_;
  ssl::context tls_;
};

}  // namespace

bool serveWeb(net::io_context& io, App& app, char* url, size_t urlSize, char* error, size_t errorSize) {
  auto listener = std::make_shared<Listener>(io, app);
  if (!listener->open(url, urlSize, error, errorSize)) return false;
  listener->accept();
  return true;
}
