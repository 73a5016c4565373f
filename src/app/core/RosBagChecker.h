// Checks the structure of a ROS bag (format 2.0) before any of its bytes reach the bag
// library, which trusts the lengths written in the file: a field length past its
// header makes it read past its buffer, and a header length of gigabytes is allocated
// before it is compared with the file (where that fails, the library aborts the
// program). So every record the library will read is checked here first:
//
// - the version line;
// - every record of the file in turn: its header length, each header field's length
//   and the data length against the record and the file, the op code, and the fields
//   the library reads from it, with the sizes it expects;
// - the index the library builds from: the connection and chunk-info records where the
//   file header says they are, every chunk they point to and the index records after
//   it;
// - inside every chunk (decompressed with the libraries the library itself uses, at
//   most the memory the load may take): each record against the chunk's decompressed
//   size, and every index entry pointing at a message record of its connection.
//
// A bag that fails is refused with what is wrong and where ("damaged record at byte
// 1234: ..."), or with what the library cannot read in a sound bag; nothing of it has
// been handed to the library then.
#pragma once

#include <QIODevice>
#include <QString>
#include <cstdint>
#include <map>
#include <string>

#include "LoadBudget.h"

struct RosBagCheck {
  enum Status {
    Sound,
    Damaged,   // `message` says what is wrong and where
    TooLarge,  // a chunk would not fit the memory the load may take
    // Not damaged as far as the checks see, but holding what the library cannot read
    // (an LZ4 frame variant, a field longer than it reads, encryption); `message` says
    // what and where.
    Unsupported,
  };
  Status status = Damaged;
  QString message;

  // What the index of a sound bag points at: every index entry, and the data bytes of
  // the largest message record an entry points to. No message the library reads from
  // the bag can be larger.
  uint64_t indexedMessages = 0;
  uint32_t largestMessage = 0;

  // The message records of a connection in the chunks, and of them those the library
  // will not hand out: records no index entry points to, and records whose entries
  // are all of time 0 (the library drops such entries while it loads the index).
  struct Messages {
    uint64_t records = 0;
    uint64_t unindexed = 0;
    uint64_t untimed = 0;
  };
  struct Connection {
    std::string topic;  // as the library names them: the topic of the connection's
    std::string type;   // record, the type of its connection header
    Messages messages;
  };
  std::map<uint32_t, Connection> connections;  // by connection id

  // Summed over the connections of `topic` whose type is `type`.
  Messages messagesOf(const std::string& topic, const std::string& type) const;

  bool ok() const { return status == Sound; }
};

class RosBagChecker {
 public:
  RosBagChecker() = delete;

  // Reads the whole of `bag` (a file or a buffer, opened for reading). A chunk is
  // decompressed only when its size fits what `budget` has left; nothing is charged.
  static RosBagCheck check(QIODevice& bag, const LoadBudget& budget);
};
