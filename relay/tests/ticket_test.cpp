#include "ticket.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

using relay::SeatTickets;

namespace {

const std::string kToken = "0123456789abcdef0123456789abcdef";

// A file of its own for each test, gone with it.
struct TempFile {
  std::filesystem::path path;
  explicit TempFile(const std::string& bytes) {
    path = std::filesystem::temp_directory_path() /
           ("relay-secret-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~TempFile() { std::filesystem::remove(path); }
  static int& counter() {
    static int n = 0;
    return n;
  }
};

}  // namespace

// HMAC-SHA256(secret, room "\n" seat "\n" token) in lowercase hexadecimal, as any other
// implementation computes it (this one is Python's hmac module's).
TEST(SeatTickets, ATicketIsTheHmacOfRoomSeatAndToken) {
  SeatTickets tickets(std::string(32, 'k'));
  EXPECT_EQ(tickets.sign("ABCD", 1, kToken), "4a17e4acec3b896f9a00513ebcc111e980a6754d31594493248f2d79f30e8862");
  EXPECT_TRUE(tickets.verify("ABCD", 1, kToken, tickets.sign("ABCD", 1, kToken)));
}

TEST(SeatTickets, OnlyTheRightRoomSeatTokenAndSecretVerify) {
  SeatTickets tickets(std::string(32, 'k')), other(std::string(32, 'j'));
  const std::string good = tickets.sign("ABCD", 1, kToken);
  std::string flipped = good;
  flipped[63] = flipped[63] == '0' ? '1' : '0';
  std::string first_flipped = good;
  first_flipped[0] = first_flipped[0] == '0' ? '1' : '0';
  struct Case {
    const char* name;
    std::string room;
    int seat;
    std::string token, ticket;
  } cases[] = {
      {"another room", "ABCE", 1, kToken, good},
      {"another seat", "ABCD", 0, kToken, good},
      {"another token", "ABCD", 1, std::string(32, 'f'), good},
      {"another secret", "ABCD", 1, kToken, other.sign("ABCD", 1, kToken)},
      {"the last character", "ABCD", 1, kToken, flipped},
      {"the first character", "ABCD", 1, kToken, first_flipped},
      {"too short", "ABCD", 1, kToken, good.substr(0, 63)},
      {"uppercase", "ABCD", 1, kToken, std::string(64, 'A')},
      {"no token", "ABCD", 1, "", tickets.sign("ABCD", 1, "")},
      {"nothing", "ABCD", 1, kToken, ""},
  };
  for (const auto& c : cases) EXPECT_FALSE(tickets.verify(c.room, c.seat, c.token, c.ticket)) << c.name;
}

TEST(SeatTickets, TheSecretIsReadFromAFileOfThirtyTwoBytesOrMore) {
  TempFile exact(std::string(32, 'x'));
  auto tickets = SeatTickets::from_file(exact.path.string());
  EXPECT_EQ(tickets->sign("ABCD", 1, kToken), SeatTickets(std::string(32, 'x')).sign("ABCD", 1, kToken));
  // Every byte counts, a final newline too.
  TempFile with_newline(std::string(32, 'x') + "\n");
  EXPECT_NE(SeatTickets::from_file(with_newline.path.string())->sign("ABCD", 1, kToken),
            tickets->sign("ABCD", 1, kToken));
}

TEST(SeatTickets, AFileThatIsNoUsableSecretIsRefusedWithoutShowingIt) {
  const std::string secret_looking = "SECRET-" + std::string(24, 'q');  // 31 bytes
  TempFile short_file(secret_looking);
  TempFile empty("");
  TempFile long_file(std::string(relay::kMostSecretBytes + 1, 'z'));
  const std::string missing = (std::filesystem::temp_directory_path() / "relay-no-such-secret").string();
  const std::string folder = std::filesystem::temp_directory_path().string();
  for (const std::string& path :
       {short_file.path.string(), empty.path.string(), long_file.path.string(), missing, folder}) {
    try {
      SeatTickets::from_file(path);
      ADD_FAILURE() << path << " was taken";
    } catch (const std::runtime_error& e) {
      std::string what = e.what();
      EXPECT_NE(what.find(path), std::string::npos) << what;
      EXPECT_EQ(what.find("SECRET-"), std::string::npos) << "the message shows the file's contents: " << what;
      EXPECT_EQ(what.find("zzzz"), std::string::npos) << what;
    }
  }
  TempFile most(std::string(relay::kMostSecretBytes, 'z'));
  EXPECT_NO_THROW(SeatTickets::from_file(most.path.string()));
}
