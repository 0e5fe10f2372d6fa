// A listener whose accept queue is full: the kernel drops the SYNs sent to
// it, so a connection attempt neither succeeds nor fails until it gives up.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace fakes {

class DroppingListener {
 public:
  DroppingListener() : acceptor_(ctx_) {
    using boost::asio::ip::tcp;
    tcp::endpoint at(boost::asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(at.protocol());
    acceptor_.bind(at);
    acceptor_.listen(0);
    // Connections started and never accepted fill the queue; a non-blocking
    // connect does not wait for the handshake.
    const tcp::endpoint to = acceptor_.local_endpoint();
    for (int& fd : fillers_) {
      fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      (void)::connect(fd, to.data(), static_cast<socklen_t>(to.size()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  DroppingListener(const DroppingListener&) = delete;
  DroppingListener& operator=(const DroppingListener&) = delete;
  ~DroppingListener() {
    for (int fd : fillers_) ::close(fd);
  }
  boost::asio::ip::tcp::endpoint endpoint() const { return acceptor_.local_endpoint(); }

 private:
  boost::asio::io_context ctx_;
  boost::asio::ip::tcp::acceptor acceptor_;
  int fillers_[3] = {-1, -1, -1};
};

}  // namespace fakes
