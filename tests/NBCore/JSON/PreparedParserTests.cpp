#include "NBCore/JSON/PreparedParser.h"
#include "NBCore/JSON/SimdReader.h"
#include "tests/Support/TestSupport.h"

#include <QThreadPool>

#include <gtest/gtest.h>

using namespace NBCore;

namespace {

// A document of `count` numbered objects; its length decides which prepared parser it may take.
QByteArray document(int count)
{
    QByteArray text = "[";
    for (int i = 0; i < count; ++i)
        text += (i ? "," : "") + QByteArray(R"({"n":)") + QByteArray::number(i) + R"(,"text":"第 )" + QByteArray::number(i) + R"( 行"})";
    return text + "]";
}

class PreparedParserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { NBTest::ensureCoreApplication(); }
    // Nothing prepared by one case reaches the next, and no preparation dropped is still running as the
    // process ends.
    void TearDown() override
    {
        JSONReading::takePreparedParser(0);
        QThreadPool::globalInstance()->waitForDone();
    }
};

TEST_F(PreparedParserTest, TheParserPreparedForADocumentsLengthParsesItWhole)
{
    const QByteArray text = document(20'000);
    const JSONReading::BodyPreparation readied = JSONReading::prepareParser(size_t(text.size()));
    JSONReading::PreparedParser parser = JSONReading::takePreparedParser(size_t(text.size()));
    ASSERT_TRUE(parser);
    const std::optional<simdjson::dom::element> root = JSONReading::parseFast(*parser, text);
    ASSERT_TRUE(root);
    const simdjson::dom::array items = root->get_array().value();
    EXPECT_EQ(items.size(), 20'000u);
    EXPECT_EQ(std::string_view(items.at(19'999)["text"].get_string().value()), "第 19999 行");
    // Taken once: the next document of that length parses with a parser of its own.
    EXPECT_FALSE(JSONReading::takePreparedParser(size_t(text.size())));
}

TEST_F(PreparedParserTest, OnlyTheLastLengthPreparedIsTakenAndAnyOtherTakeDropsIt)
{
    struct Case {
        const char* name;
        std::vector<size_t> prepared;
        std::vector<std::pair<size_t, bool>> takes;
    };
    const Case cases[] = {
        {"nothing prepared", {}, {{1000, false}}},
        {"another length", {1000}, {{2000, false}, {1000, false}}},
        {"replaced by a later one", {1000, 3000}, {{3000, true}, {1000, false}}},
        {"the earlier one of two", {1000, 3000}, {{1000, false}, {3000, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<JSONReading::BodyPreparation> readied;
        for (const size_t length : c.prepared)
            readied.push_back(JSONReading::prepareParser(length));
        for (const auto& [length, taken] : c.takes)
            EXPECT_EQ(bool(JSONReading::takePreparedParser(length)), taken) << length;
    }
}

// A preparation that goes before its document is parsed takes its parser with it, whether the parser is
// ready by then or still being made; one that goes after a later one was made leaves that one alone.
TEST_F(PreparedParserTest, AParserGoesWithItsPreparation)
{
    const size_t length = 1 << 20;
    {
        const JSONReading::BodyPreparation readied = JSONReading::prepareParser(length);
    }
    EXPECT_FALSE(JSONReading::takePreparedParser(length));

    {
        const JSONReading::BodyPreparation readied = JSONReading::prepareParser(length);
        QThreadPool::globalInstance()->waitForDone();
    }
    EXPECT_FALSE(JSONReading::takePreparedParser(length));

    JSONReading::BodyPreparation earlier = JSONReading::prepareParser(length / 2);
    const JSONReading::BodyPreparation later = JSONReading::prepareParser(length);
    earlier = JSONReading::BodyPreparation();
    EXPECT_TRUE(JSONReading::takePreparedParser(length));
}

// simdjson reads a text where it lies only when the block holds its padding after the text: an array that
// lost its first bytes keeps that room before its data, where reading would pass the block's end.
TEST(InPlaceParse, NeedsItsPaddingAfterTheText)
{
    const QByteArray json = R"({"body":"hi"})";
    const qsizetype room = 4 * qsizetype(simdjson::SIMDJSON_PADDING);
    QByteArray roomBefore(room + json.size(), ' ');
    roomBefore.replace(room, json.size(), json);
    roomBefore.remove(0, room);
    ASSERT_EQ(roomBefore, json);
    ASSERT_GE(roomBefore.capacity() - roomBefore.size(), qsizetype(simdjson::SIMDJSON_PADDING));
    EXPECT_FALSE(JSONReading::paddedAfterItsData(roomBefore));

    QByteArray roomAfter = json;
    roomAfter.reserve(json.size() + room);
    EXPECT_TRUE(JSONReading::paddedAfterItsData(roomAfter));
    EXPECT_FALSE(JSONReading::paddedAfterItsData(json));

    for (const QByteArray& text : {roomBefore, roomAfter, json}) {
        simdjson::dom::parser parser;
        const std::optional<simdjson::dom::element> root = JSONReading::parseFast(parser, text);
        ASSERT_TRUE(root);
        EXPECT_EQ(std::string_view((*root)["body"].get_string().value()), "hi");
    }
}

} // namespace
