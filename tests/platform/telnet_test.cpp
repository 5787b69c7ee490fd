// The Telnet client of the RFC 2217 ports on its own: what it asks for, how
// it answers a server, and how it reads data and answers out of whatever a
// server sends, junk included.
#include "platform/telnet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace platform::telnet;
using namespace std::string_literals;

std::string Bytes(std::initializer_list<int> bytes) {
  std::string text;
  for (int b : bytes) text.push_back(static_cast<char>(b));
  return text;
}

struct Received {
  std::string data;
  std::string answers;
};

Received Feed(Client& client, const std::string& bytes) {
  Received received;
  client.Receive(bytes, received.data, received.answers);
  return received;
}

TEST(TelnetClient, AsksForBinaryAndTheComPortOptionAndTakesTheServersAgreement) {
  Client client;
  EXPECT_EQ(client.Start(),
            Bytes({kIac, kWill, kBinary, kIac, kWill, kSuppressGoAhead, kIac, kWill, kComPortOption,
                   kIac, kDo, kBinary, kIac, kDo, kSuppressGoAhead}));
  EXPECT_EQ(client.comPortOption(), OptionState::kRequested);
  // Until the server agrees to binary, a CR is followed by NUL.
  EXPECT_EQ(client.Encode("\r\xFF"s), "\r\0\xFF\xFF"s);

  // Agreement to our own requests is not answered again; an offer we did
  // not ask for but like is accepted; options we do not know are refused.
  const Received received =
      Feed(client, Bytes({kIac, kDo, kBinary, kIac, kWill, kBinary, kIac, kDo, kComPortOption, kIac,
                          kWill, kComPortOption, kIac, kDo, 24, kIac, kWill, 1}));
  EXPECT_EQ(received.answers, Bytes({kIac, kDo, kComPortOption, kIac, kWont, 24, kIac, kDont, 1}));
  EXPECT_EQ(received.data, "");
  EXPECT_EQ(client.comPortOption(), OptionState::kOn);

  // In binary, data passes as it is but for IAC, which is doubled;
  // unitEnds marks where each data byte ends on the wire.
  std::vector<size_t> unitEnds;
  EXPECT_EQ(client.Encode("\r\xFF\0a"s, &unitEnds), "\r\xFF\xFF\0a"s);
  EXPECT_EQ(unitEnds, (std::vector<size_t>{1, 3, 4, 5}));
}

TEST(TelnetClient, ARefusedComPortOptionIsOff) {
  Client client;
  client.Start();
  EXPECT_EQ(Feed(client, Bytes({kIac, kDont, kComPortOption})).answers, "");
  EXPECT_EQ(client.comPortOption(), OptionState::kOff);
  // Asked again later, it is agreed to and answered.
  EXPECT_EQ(Feed(client, Bytes({kIac, kDo, kComPortOption})).answers,
            Bytes({kIac, kWill, kComPortOption}));
  EXPECT_EQ(client.comPortOption(), OptionState::kOn);
  // Withdrawn once on, the withdrawal is acknowledged.
  EXPECT_EQ(Feed(client, Bytes({kIac, kDont, kComPortOption})).answers,
            Bytes({kIac, kWont, kComPortOption}));
}

TEST(TelnetClient, CommandsCarryTheirValuesWithIacDoubled) {
  EXPECT_EQ(ComPortCommand(kSetBaudRate, BaudRateValue(9600)),
            Bytes({kIac, kSb, kComPortOption, kSetBaudRate, 0, 0, 0x25, 0x80, kIac, kSe}));
  EXPECT_EQ(
      ComPortCommand(kSetBaudRate, BaudRateValue(0x00FFFF00)),
      Bytes({kIac, kSb, kComPortOption, kSetBaudRate, 0, kIac, kIac, kIac, kIac, 0, kIac, kSe}));
}

TEST(TelnetClient, ReadsDataAndAnswersOutOfAnyPiecesAndSkipsJunk) {
  const std::string stream =
      "ab"s + Bytes({kIac, kIac}) + "c" +
      // The server's answers to SET-BAUDRATE (its value holds an IAC) and
      // SET-DATASIZE, a notification, and a signature.
      Bytes({kIac, kSb, kComPortOption, 101, 0, 0, kIac, kIac, 0x80, kIac, kSe}) +
      Bytes({kIac, kSb, kComPortOption, 102, 8, kIac, kSe}) +
      Bytes({kIac, kSb, kComPortOption, 107, 0x30, kIac, kSe}) +
      Bytes({kIac, kSb, kComPortOption, 100, 'x', 'y', kIac, kSe}) +
      // Junk: bare commands, an empty and an unknown subnegotiation, a
      // subnegotiation cut by a command, one far too long, a stray SE.
      Bytes({kIac, 241, kIac, 249, kIac, 242, kIac, kSe}) + Bytes({kIac, kSb, kIac, kSe}) +
      Bytes({kIac, kSb, 99, 1, 2, 3, kIac, kSe}) +
      Bytes({kIac, kSb, kComPortOption, 103, 1, kIac, kWill, 77}) + "d" +
      Bytes({kIac, kSb, kComPortOption, 104}) + std::string(5000, 'z') + Bytes({kIac, kSe}) + "e" +
      Bytes({kIac, kSb, kComPortOption, 250, 0, kIac, kSe, 0xFE});
  // The same stream whole, byte by byte and in uneven pieces reads the same.
  for (size_t piece : {stream.size(), size_t{1}, size_t{7}}) {
    SCOPED_TRACE(piece);
    Client client;
    client.Start();
    Received all;
    for (size_t at = 0; at < stream.size(); at += piece) {
      client.Receive(stream.substr(at, piece), all.data, all.answers);
    }
    EXPECT_EQ(all.data, "ab\xFF"s + "cde\xFE");
    EXPECT_EQ(all.answers, Bytes({kIac, kDont, 77}));
    ASSERT_TRUE(client.Answer(kSetBaudRate).has_value());
    EXPECT_EQ(*client.Answer(kSetBaudRate), Bytes({0, 0, kIac, 0x80}));
    EXPECT_EQ(client.Answer(kSetDataSize), Bytes({8}));
    EXPECT_FALSE(client.Answer(kSetParity).has_value()) << "cut short by a command";
    EXPECT_FALSE(client.Answer(kSetStopSize).has_value()) << "too long to be an answer";
    client.ForgetAnswers();
    EXPECT_FALSE(client.Answer(kSetBaudRate).has_value());
  }
}

}  // namespace
