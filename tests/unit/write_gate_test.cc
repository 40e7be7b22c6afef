// The write gate: closing it waits for the writes under way, and no write
// passes it afterwards.

#include "io/write_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vtrim {
namespace {

TEST(WriteGate, ClosingWaitsForTheWritesUnderWayAndLetsNoNewOnePass) {
  // Left to the end of the process: a writer stays waiting at it for good.
  WriteGate* gate = new WriteGate;
  std::atomic<bool> writing = false;
  std::atomic<bool> written = false;
  std::atomic<bool> closed = false;
  std::atomic<bool> release = false;
  // Outlives the test, as the writer held at the gate does.
  static std::atomic<bool> late_passed = false;

  std::thread writer([&] {
    WriteGate::Pass pass(*gate);
    writing = true;
    while (!release) std::this_thread::yield();
    written = true;
  });
  while (!writing) std::this_thread::yield();
  std::thread closer([&] {
    gate->Close();
    // The write under way was over before the gate closed.
    EXPECT_TRUE(written);
    closed = true;
  });
  while (!gate->closed()) std::this_thread::yield();
  EXPECT_FALSE(closed);
  release = true;
  writer.join();
  closer.join();
  EXPECT_TRUE(closed);

  std::thread late([gate] {
    WriteGate::Pass pass(*gate);
    late_passed = true;
  });
  late.detach();
  // Only a gate that lets a write through can fail this, however slow the
  // machine.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(late_passed);
  // A second close does not wait for the writer held at the gate.
  gate->Close();
}

}  // namespace
}  // namespace vtrim
