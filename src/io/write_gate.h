// The gate that every write to an output file passes through, and that an
// interrupt closes before the run's files are cut back.
//
// An interrupted run cuts each file with a section under way back to where
// that section began. A write still going on at that instant, or one that
// began after it, would tear the file again past the cut. So each write
// holds a pass through the gate for as long as the system call takes, and
// the interrupt's routine closes the gate: Close waits for the passes under
// way to end and lets no new one begin, ever after. A writer that comes to
// a closed gate waits there until the process ends, which the routine sees
// to once it is done.
//
// The gate also lets no new pass begin from the moment an interrupt has
// come (platform::InterruptHasCome), before its routine has even begun: a
// writer then stops at its next write, so that the routine finds the files
// as the interrupt found them, not a section or two further on. A signal
// sent to the writing thread alone counts once that thread comes to the
// gate (platform::PassOnInterruptsSentHere).
//
// A pass is one lock and one unlock of a mutex, as many again when it ends:
// cheap beside a write of up to a buffer, and not meant for anything
// smaller. What the routine reads of the writers' state (which files have
// a section under way, where each began) is safe to read once the gate is
// closed when the writers change it only while they hold a pass.

#ifndef VTRIM_IO_WRITE_GATE_H_
#define VTRIM_IO_WRITE_GATE_H_

#include <condition_variable>
#include <mutex>

namespace vtrim {

class WriteGate {
 public:
  WriteGate() = default;
  WriteGate(const WriteGate&) = delete;
  WriteGate& operator=(const WriteGate&) = delete;

  // A pass through the gate, held from its making to its end. Making one
  // waits for ever once the gate is closed or an interrupt has come. A pass
  // through no gate (nullptr) is no pass: the write is one that no routine
  // needs to wait for.
  class Pass {
   public:
    explicit Pass(WriteGate& gate) : Pass(&gate) {}
    explicit Pass(WriteGate* gate) : Pass(gate, true) {}
    ~Pass();

    // A pass for a change of what the routine reads, with no write under
    // it: it does not look for an interrupt sent to this thread alone,
    // which costs a system call; the next write's pass does, before any
    // byte goes out.
    static Pass WithoutWrite(WriteGate* gate) { return Pass(gate, false); }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

   private:
    Pass(WriteGate* gate, bool looks);

    WriteGate* gate_;
  };

  // Waits until no pass is held, and closes the gate for good. A second
  // call returns at once. Must not be called while this thread holds a
  // pass.
  void Close();

  bool closed() const;

 private:
  // `looks`: whether an interrupt sent to this thread alone is looked for.
  void Enter(bool looks);
  void Leave();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int passes_ = 0;  // held now
  bool closed_ = false;
};

}  // namespace vtrim

#endif  // VTRIM_IO_WRITE_GATE_H_
