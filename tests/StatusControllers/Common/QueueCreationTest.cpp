// Queue creation against an in-memory queue list and a recording runner.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QueueCreation.h"

namespace qp40::status {
namespace {

using platform::CupsDestination;
using ::testing::ElementsAre;

// The serial in the escaped form the queue URIs carry, with each space written as %20.
constexpr char kSerial[] = "QP4%200012%20345";

// A destination whose two name fields both hold id, with the given URI and its flag set to true.
CupsDestination Queue(const std::string& id, const std::string& uri) {
    return {id, id, uri, true};
}
// kQueueUriPrefix ends where the serial's value starts, so Uri(kSerial) is exactly the -v argument
// lpadmin receives in the first CreateQueue test.
std::string Uri(const std::string& serial) {
    return std::string(kQueueUriPrefix) + serial;
}

// mine is whether enum_cb should claim a queue with this URI as this printer's.
struct MatchCase {
    const char* label;
    const char* uri;
    bool mine;
};

class EnumCb : public ::testing::TestWithParam<MatchCase> {};

TEST_P(EnumCb, MatchesOnlyThisPrintersQp40Queue) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(enum_cb(Queue("q", c.uri), kSerial), c.mine);
}

// A match needs the scheme, maker, model and the complete serial to agree. A shorter serial, an
// extra parameter after it, an empty serial or a missing serial key all fail, as does a model name
// with a letter appended.
INSTANTIATE_TEST_SUITE_P(
    Uris, EnumCb,
    ::testing::Values(
        MatchCase{"Own", "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=QP4%200012%20345", true},
        MatchCase{"OtherSerial", "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=QP4%200012%20346",
                  false},
        MatchCase{"SerialPrefixOnly", "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=QP4%200012",
                  false},
        MatchCase{"LongerTail", "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=QP4%200012%20345&x=1",
                  false},
        MatchCase{"EmptySerial", "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=", false},
        MatchCase{"NoSerialKey", "qelbackend://MORVANE%20SYSTEMS/QP-40", false},
        MatchCase{"Sibling", "qelbackend://MORVANE%20SYSTEMS/QP-40W?serial=QP4%200012%20345",
                  false},
        MatchCase{"OtherBackend", "usb://MORVANE%20SYSTEMS/QP-40?serial=QP4%200012%20345", false},
        MatchCase{"OtherMaker", "qelbackend://ACME/QP-40?serial=QP4%200012%20345", false}),
    [](const auto& info) { return std::string(info.param.label); });

// A destination with an empty URI is never claimed, even when the serial being looked for is also
// empty.
TEST(EnumCbTest, QueueWithoutDeviceUriIsIgnored) {
    CupsDestination d{"MORVANE_SYSTEMS_QP_40", "x", "", false};
    EXPECT_FALSE(enum_cb(d, ""));
    EXPECT_FALSE(enum_cb(d, kSerial));
}

// number is QueueNumber's result: -1 for a queue that is not of this model.
struct NumberCase {
    const char* label;
    const char* identifier;
    int number;
};

class QueueNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(QueueNumberTest, NumberOfIdentifier) {
    EXPECT_EQ(QueueNumber(GetParam().identifier), GetParam().number);
}

// The plain name counts as 1, and case is ignored. After the last underscore, leading digits are
// read: "_3_9" gives 9, "_12ab" gives 12, letters alone give 0, and an overflowing suffix stops at
// INT_MAX. A model name with a letter appended gives -1.
INSTANTIATE_TEST_SUITE_P(
    Identifiers, QueueNumberTest,
    ::testing::Values(NumberCase{"Plain", "MORVANE_SYSTEMS_QP_40", 1},
                      NumberCase{"PlainLowerCase", "morvane_systems_qp_40", 1},
                      NumberCase{"Numbered", "MORVANE_SYSTEMS_QP_40_2", 2},
                      NumberCase{"NumberedLowerCase", "morvane_systems_qp_40_7", 7},
                      NumberCase{"DigitsThenLetters", "MORVANE_SYSTEMS_QP_40_12ab", 12},
                      NumberCase{"Letters", "MORVANE_SYSTEMS_QP_40_abc", 0},
                      NumberCase{"LastUnderscoreCounts", "MORVANE_SYSTEMS_QP_40_3_9", 9},
                      NumberCase{"Huge", "MORVANE_SYSTEMS_QP_40_99999999999999", 2147483647},
                      NumberCase{"Sibling", "MORVANE_SYSTEMS_QP_40W", -1},
                      NumberCase{"SiblingNumbered", "MORVANE_SYSTEMS_QP_40W_2", -1},
                      NumberCase{"OtherModel", "Office_Laser", -1}),
    [](const auto& info) { return std::string(info.param.label); });

// Existing queues, and the name and description ChooseQueue must pick for this serial.
struct ChoiceCase {
    const char* label;
    std::vector<CupsDestination> queues;
    const char* name;
    const char* description;
};

class ChooseQueueTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseQueueTest, NameAndDescription) {
    const ChoiceCase& c = GetParam();
    const QueueChoice choice = ChooseQueue(c.queues, kSerial);
    EXPECT_EQ(choice.name, c.name);
    EXPECT_EQ(choice.description, c.description);
}

// A queue URI of another printer, used to occupy names.
const std::string kOther = Uri("OTHER1");

// With no queue of this model, the plain name is used. Otherwise the lowest unused positive number
// is appended, even 1 as "_1": {1} gives 2, {1,3} gives 2, {1,2} gives 3, {2} gives 1, and a
// letters suffix (0) gives 1. The description is the display form with the same number after a
// space.
INSTANTIATE_TEST_SUITE_P(
    Tables, ChooseQueueTest,
    ::testing::Values(ChoiceCase{"NoQueues", {}, "MORVANE_SYSTEMS_QP_40", "MORVANE SYSTEMS QP-40"},
                      ChoiceCase{"OnlyOtherModels",
                                 {Queue("Office", "ipp://office/ipp/print")},
                                 "MORVANE_SYSTEMS_QP_40",
                                 "MORVANE SYSTEMS QP-40"},
                      ChoiceCase{"PlainTaken",
                                 {Queue("MORVANE_SYSTEMS_QP_40", kOther)},
                                 "MORVANE_SYSTEMS_QP_40_2",
                                 "MORVANE SYSTEMS QP-40 2"},
                      ChoiceCase{"PlainAndThree",
                                 {Queue("MORVANE_SYSTEMS_QP_40", kOther),
                                  Queue("MORVANE_SYSTEMS_QP_40_3", Uri("B"))},
                                 "MORVANE_SYSTEMS_QP_40_2",
                                 "MORVANE SYSTEMS QP-40 2"},
                      ChoiceCase{"PlainAndTwo",
                                 {Queue("MORVANE_SYSTEMS_QP_40", kOther),
                                  Queue("MORVANE_SYSTEMS_QP_40_2", Uri("B"))},
                                 "MORVANE_SYSTEMS_QP_40_3",
                                 "MORVANE SYSTEMS QP-40 3"},
                      ChoiceCase{"OnlyTwo",
                                 {Queue("MORVANE_SYSTEMS_QP_40_2", kOther)},
                                 "MORVANE_SYSTEMS_QP_40_1",
                                 "MORVANE SYSTEMS QP-40 1"},
                      ChoiceCase{"LettersCountAsZero",
                                 {Queue("MORVANE_SYSTEMS_QP_40_abc", kOther)},
                                 "MORVANE_SYSTEMS_QP_40_1",
                                 "MORVANE SYSTEMS QP-40 1"},
                      ChoiceCase{"SiblingsNotCounted",
                                 {Queue("MORVANE_SYSTEMS_QP_40W", Uri("W1")),
                                  Queue("MORVANE_SYSTEMS_QP_40W_2", Uri("W2"))},
                                 "MORVANE_SYSTEMS_QP_40",
                                 "MORVANE SYSTEMS QP-40"},
                      // Another queue (any scheme) names this printer: the plain name.
                      ChoiceCase{"SerialMentionedElsewhere",
                                 {Queue("MORVANE_SYSTEMS_QP_40_2", kOther),
                                  Queue("direct", "usb://MORVANE/QP-40?serial=QP4%200012%20345")},
                                 "MORVANE_SYSTEMS_QP_40",
                                 "MORVANE SYSTEMS QP-40"},
                      // ... but never by taking the plain queue from another printer.
                      ChoiceCase{"SerialMentionedPlainTaken",
                                 {Queue("MORVANE_SYSTEMS_QP_40", Uri("QP4%200012%20345&x=1"))},
                                 "MORVANE_SYSTEMS_QP_40_2",
                                 "MORVANE SYSTEMS QP-40 2"}),
    [](const auto& info) { return std::string(info.param.label); });

// safe is whether IsUriSafeSerial lets the serial into a queue URI.
struct SerialCase {
    const char* label;
    const char* serial;
    bool safe;
};

class UriSafeSerial : public ::testing::TestWithParam<SerialCase> {};

TEST_P(UriSafeSerial, OnlyPlainCharactersAndEscapedSpaces) {
    EXPECT_EQ(IsUriSafeSerial(GetParam().serial), GetParam().safe);
}

// The cases accept letters, digits, "-._~" and the %20 escape, even with a leading dash. They
// refuse an empty serial, any character that would start a new URI part or parameter, a raw space
// or quote, any other escape, and an escape cut short.
INSTANTIATE_TEST_SUITE_P(
    Serials, UriSafeSerial,
    ::testing::Values(SerialCase{"Escaped", "QP4%200012%20345", true},
                      SerialCase{"Marks", "A-1.b_2~", true}, SerialCase{"Empty", "", false},
                      SerialCase{"Ampersand", "QP4&x=1", false}, SerialCase{"Hash", "QP4#1", false},
                      SerialCase{"Question", "QP4?a", false},
                      SerialCase{"OtherEscape", "QP4%2F1", false},
                      SerialCase{"CutEscape", "QP4%2", false}, SerialCase{"Space", "QP4 1", false},
                      SerialCase{"Quote", "QP4\"1", false}, SerialCase{"Dash", "-x", true}),
    [](const auto& info) { return std::string(info.param.label); });

// Each test gets an in-memory destination list, a runner that records every command line instead
// of running it, and a log gathered into a vector.
class CreateQueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        services.destinations = &destinations;
        services.runner = &runner;
        services.lpadmin = "/usr/sbin/lpadmin";
        services.ppdModel = "morvane/QP-40.gz";
        // The log hook must not capture, so it reaches the vector through the context pointer set
        // on the next line.
        services.log = [](void* context, const char* line) {
            static_cast<std::vector<std::string>*>(context)->push_back(line);
        };
        services.logContext = &log;
        // Every test starts from a record for kSerial with both serial and model marked as known.
        std::strcpy(record.serial, kSerial);
        record.serialKnown = record.modelKnown = true;
    }
    platform::MemoryDestinations destinations;
    platform::RecordingRunner runner;
    QueueServices services;
    std::vector<std::string> log;
    thdata record;
};

// The whole argument list is fixed: queue name, enable, description, driver model, device URI and
// sharing turned off. A successful run logs nothing.
TEST_F(CreateQueueTest, FirstPrinterGetsPlainQueueWithExactArguments) {
    CreateQueue(record, services);
    EXPECT_TRUE(record.queueReady);
    ASSERT_EQ(runner.Calls().size(), 1u);
    EXPECT_THAT(runner.Calls()[0],
                ElementsAre("/usr/sbin/lpadmin", "-p", "MORVANE_SYSTEMS_QP_40", "-E", "-D",
                            "MORVANE SYSTEMS QP-40", "-m", "morvane/QP-40.gz", "-v",
                            "qelbackend://MORVANE%20SYSTEMS/QP-40?serial=QP4%200012%20345", "-o",
                            "printer-is-shared=false"));
    EXPECT_TRUE(log.empty());
}

// The second queue already carries this printer's URI, so the record is ready without any command,
// even though that queue is numbered.
TEST_F(CreateQueueTest, ExistingQueueOfThisPrinterRunsNothing) {
    destinations.Set({Queue("MORVANE_SYSTEMS_QP_40", Uri("OTHER")),
                      Queue("MORVANE_SYSTEMS_QP_40_2", Uri(kSerial))});
    CreateQueue(record, services);
    EXPECT_TRUE(record.queueReady);
    EXPECT_TRUE(runner.Calls().empty());
}

// Index 2 is the -p value and index 5 the -D value in the argument list shown above.
TEST_F(CreateQueueTest, SecondPrinterGetsNumberedQueue) {
    destinations.Set({Queue("MORVANE_SYSTEMS_QP_40", Uri("OTHER"))});
    CreateQueue(record, services);
    ASSERT_EQ(runner.Calls().size(), 1u);
    EXPECT_EQ(runner.Calls()[0][2], "MORVANE_SYSTEMS_QP_40_2");
    EXPECT_EQ(runner.Calls()[0][5], "MORVANE SYSTEMS QP-40 2");
}

// When the destination list cannot be read, the record stays not ready, so the next call tries
// again and creates the queue once the list is back.
TEST_F(CreateQueueTest, UnreachableServerPostponesWithoutCommand) {
    destinations.Fail(true);
    CreateQueue(record, services);
    EXPECT_FALSE(record.queueReady);
    EXPECT_TRUE(runner.Calls().empty());
    destinations.Fail(false);
    CreateQueue(record, services);
    EXPECT_TRUE(record.queueReady);
    EXPECT_EQ(runner.Calls().size(), 1u);
}

// A failing lpadmin still marks the record ready, so the second call runs nothing; the exit code
// and queue name go to the log.
TEST_F(CreateQueueTest, FailedCommandIsNotRetriedButLogged) {
    runner.OnRun([](const auto&) { return 1; });
    CreateQueue(record, services);
    CreateQueue(record, services);
    EXPECT_TRUE(record.queueReady);
    EXPECT_EQ(runner.Calls().size(), 1u);
    EXPECT_THAT(log, ElementsAre("CreateQueue: lpadmin ended with 1 for MORVANE_SYSTEMS_QP_40\n"));
}

// Each refused serial, the empty one included, ends ready with no command run and one log line,
// which gives four lines.
TEST_F(CreateQueueTest, SerialThatWouldAlterTheUriNeverReachesLpadmin) {
    for (const char* serial : {"QP4&serial=X", "QP4#frag", "QP4%2F..", ""}) {
        thdata r;
        std::strcpy(r.serial, serial);
        CreateQueue(r, services);
        EXPECT_TRUE(r.queueReady) << serial;
    }
    EXPECT_TRUE(runner.Calls().empty());
    EXPECT_EQ(log.size(), 4u);
}

}  // namespace
}  // namespace qp40::status
