// The running doors of the folder, watched as `zOLVARA --console --wait` watches them: a link
// in watch mode to every node socket (each door says when its state changes), new sockets
// found when the folder reports them. Nothing is polled.
#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/client.h"

class NodeWatch {
 public:
  NodeWatch(boost::asio::io_context& io, const NodeDir& dir, std::function<void()> changed);
  ~NodeWatch();
  // Watches the folder and links to the doors in it; false (errno set) when the folder cannot
  // be watched.
  bool start();
  void stop();
  // The node list as the page takes it.
  std::string json() const;
  int count() const;

 private:
  struct Watch;
  void scan();
  void readFolder();
  void waitDoor(const std::shared_ptr<Watch>& w);
  void drop(const std::shared_ptr<Watch>& w);

  boost::asio::io_context& io_;
  const NodeDir& dir_;
  std::function<void()> changed_;
  boost::asio::posix::stream_descriptor folder_;
  alignas(8) char events_[4096];
  std::vector<std::shared_ptr<Watch>> watches_;
};
