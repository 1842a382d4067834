// The control socket's message framing, over an in-memory byte source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "ControlFraming.h"

namespace {

namespace ctlframing = tonaric::program;

// Hands out `bytes` at most `piece` at a time, then ends (or goes silent).
ctlframing::FrameSource framingSourceOf(const std::string& bytes, std::size_t piece = 4096, bool silentAtEnd = false) {
    // The read position is held through a shared pointer, so copies of the returned source advance
    // together and the non-mutable lambda can still change it. The bytes are captured by value, so
    // callers may pass a temporary string.
    auto at = std::make_shared<std::size_t>(0);
    return [bytes, piece, silentAtEnd, at](char* into, std::size_t most) -> long {
        // Zero stands for the peer closing the connection, the timeout constant for a peer that
        // stays connected but sends nothing more.
        if (*at == bytes.size()) return silentAtEnd ? ctlframing::kFrameSourceTimedOut : 0;
        const std::size_t n = std::min({most, piece, bytes.size() - *at});
        std::memcpy(into, bytes.data() + *at, n);
        *at += n;
        return static_cast<long>(n);
    };
}

TEST(ControlFraming, ReadsWhatItFramesWhateverPiecesTheBytesArriveIn) {
    for (const std::string& message : {std::string("state"), std::string(), std::string(200000, 'x')})
        for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(1) << 20}) {
            SCOPED_TRACE(std::to_string(message.size()) + " bytes in pieces of " + std::to_string(piece));
            std::string payload;
            std::size_t size = 0;
            const auto source = framingSourceOf(ctlframing::framedMessage(message), piece);
            ASSERT_EQ(ctlframing::readFramed(source, 1 << 20, payload, size), ctlframing::FrameRead::Ok);
            EXPECT_EQ(payload, message);
            EXPECT_EQ(size, message.size());
        }
}

TEST(ControlFraming, TellsEachWayAMessageFails) {
    struct Case {
        const char* bytes;
        bool silentAtEnd;
        ctlframing::FrameRead expected;
    };
    // An end before the first byte is Closed, but once part of a message has arrived it is
    // Malformed; silence is TimedOut in either place. The last case has no content after its
    // length, so TooLong must be decided from the length alone.
    const Case cases[] = {
        {"", false, ctlframing::FrameRead::Closed},
        {"", true, ctlframing::FrameRead::TimedOut},
        {"5\nsta", false, ctlframing::FrameRead::Malformed},  // ends inside the message
        {"5\nsta", true, ctlframing::FrameRead::TimedOut},
        {"5", false, ctlframing::FrameRead::Malformed},        // ends inside the length
        {"\nstate", false, ctlframing::FrameRead::Malformed},  // no length
        {"5x\nstate", false, ctlframing::FrameRead::Malformed},
        {"-5\nstate", false, ctlframing::FrameRead::Malformed},
        {"1234567890123\n", false, ctlframing::FrameRead::Malformed},  // more than 12 digits
        {"65537\n", false, ctlframing::FrameRead::TooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string payload;
        std::size_t size = 0;
        const auto source = framingSourceOf(c.bytes, 4096, c.silentAtEnd);
        EXPECT_EQ(ctlframing::readFramed(source, ctlframing::kMaxRequestBytes, payload, size), c.expected);
    }
}

// A peer's length is only its word: announcing almost a terabyte and sending a few bytes costs
// the reader a few bytes, not an allocation of the announced size.
TEST(ControlFraming, AnAnnouncedLengthReservesNothingBeyondWhatArrives) {
    std::string payload;
    std::size_t size = 0;
    const ctlframing::FrameSource source = framingSourceOf("999999999999\nonly this arrived");
    // The largest possible limit keeps TooLong out of the way, and twelve digits are still an
    // acceptable length, so the failure comes from the stream ending inside the message.
    EXPECT_EQ(ctlframing::readFramed(source, std::numeric_limits<std::size_t>::max(), payload, size),
              ctlframing::FrameRead::Malformed);
    // After this failure size holds the announced length and payload the 17 characters that
    // arrived, so size must not be taken as the payload's length.
    EXPECT_EQ(size, 999999999999u);
    EXPECT_EQ(payload, "only this arrived");
    // The bound is one mebibyte rather than 17 bytes, which leaves the reader room to grow its
    // buffer in chunks.
    EXPECT_LT(payload.capacity(), std::size_t(1) << 20);
}

TEST(ControlFraming, ACommandLineIsPrintableTextWithinTheLimit) {
    EXPECT_FALSE(ctlframing::commandProblem("server add http://h:4040 me my secret"));
    // The limit itself is still allowed; one character more is a problem. A true result means that
    // a problem was found.
    EXPECT_FALSE(ctlframing::commandProblem(std::string(ctlframing::kMaxRequestBytes, 'a')));
    EXPECT_TRUE(ctlframing::commandProblem(std::string(ctlframing::kMaxRequestBytes + 1, 'a')));
    // Tabs, line breaks and the delete character are refused wherever they stand, while the spaces
    // in the first command are accepted.
    for (const char* bad : {"play\n", "a\tb", "x\ry", "del\x7f"}) EXPECT_TRUE(ctlframing::commandProblem(bad)) << bad;
}

}  // namespace
