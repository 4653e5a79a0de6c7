#pragma once
// A TCP relay on 127.0.0.1 (port 0) in front of a server, for tests of a peer that answers
// late or not at all: requests always reach the server, but while the relay is stalled
// every answer is held back, byte for byte, until it is released (or the relay goes).

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace korvane::test {

class TStallingRelay {
public:
  explicit TStallingRelay(int targetPort);
  ~TStallingRelay();
  TStallingRelay(const TStallingRelay&) = delete;
  TStallingRelay& operator=(const TStallingRelay&) = delete;

  int Port() const { return FPort; }
  // From now on no byte of an answer reaches the client.
  void Stall();
  // The answers held go on, and so does every answer after them.
  void Release();
  // How many answers are held now (their first bytes are waiting at the relay).
  int HeldAnswers() const { return FHeld.load(); }

private:
  void AcceptLoop();
  // Answers wait while the relay is stalled; requests go on at once.
  enum class TDirection { Request, Answer };
  void Pump(int from, int to, TDirection direction);
  bool WaitWhileStalled();

  int FTargetPort;
  int FListener = -1;
  int FPort = 0;
  std::atomic<bool> FStopping{false};
  std::atomic<int> FHeld{0};
  std::mutex FLock;
  std::condition_variable FReleased;
  bool FStalled = false;
  std::vector<int> FSockets;  // every socket of every relayed connection (closed at the end)
  std::vector<std::thread> FThreads;
  std::thread FAcceptor;
};

}  // namespace korvane::test
