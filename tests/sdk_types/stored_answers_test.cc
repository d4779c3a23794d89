// Stored-data answers pinned: a year of every stored kind, and the odd texts
// an answer can be (nulls, bad rows, wrong kinds at depth, 64-bit edges,
// floats, escapes, ill-formed UTF-8, deep nesting, syntax errors, trailing
// bytes, duplicate keys, every shape of "data"). Each text is decoded as its
// answer's model and delivered through the answer dispatcher; what comes out
// (the model's text, the rows left out with their descriptions, the error,
// the callback's model and the console lines) is summed up in a digest that
// must stay what it was when the table was taken. Beside it, the facade's
// fast reading of each text either leaves it to the thorough way (parse,
// then decode) or gives exactly the thorough way's model, with no line.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/facade/scripted_facade.h"
#include "tests/support/fast_reading.h"
#include "tests/support/store_dump.h"
#include "tests/support/stored_answers.h"

namespace pelko::sdk {
namespace {

using channel::Value;

// How the public decoding reads a text as T.
template <class T>
std::string decodeTranscript(std::string_view text) {
  auto decoded = T::fromJsonText(text);
  // A text that can't be decoded as a whole gives the error line alone, so a transcript starts
  // with either "error" or "model", and "left out" lines follow a model only.
  if (!decoded) return "error " + decoded.error().description() + "\n";
  std::string out = "model " + decoded->toJsonText() + "\n";
  // The left-out rows travel beside the model rather than in its JSON text, so without these lines
  // a dropped row's reason would be missing from the direct decoding's half of the digest.
  for (const auto& left : decoded.leftOut()) out += "left out " + left.description() + "\n";
  return out;
}

// One answer's name tied to the model its text decodes as. The model type survives only inside the
// function pointers, which lets answers of different models sit in one vector and be run by the
// same loop.
struct Answer {
  // Used three ways: the dispatcher is handed it to route the answer, Year::answer is matched
  // against it, and it heads each transcript, so renaming an entry also changes the digests.
  std::string name;
  std::string (*decode)(std::string_view);
  // Gives "fast" or "thorough" when the two readings agree; the tests take any other string as a
  // disagreement and print it.
  std::string (*fast)(const std::string&);
  bool (*takenFast)(const std::string&);
};

// Tells only whether the fast reading produced a model, without comparing that model to anything;
// the comparison is the job of fastAgainstThorough. An empty result means the text is left to the
// thorough way, not that the text is bad.
template <class T>
bool takenFast(const std::string& text) {
  return detail::decodeCleanText<T>(text, ParseJson::kMaxDepth).has_value();
}

// Naming T once here keeps the three pointers on the same model; filling an Answer by hand could
// pair one model's decoding with another's fast reading.
template <class T>
Answer answerAs(std::string name) {
  return {std::move(name), &decodeTranscript<T>, &pelko::testing::fastAgainstThorough<T>, &takenFast<T>};
}

// The list is built on the first call and shared by both pinned tests. Its order matters to the
// odd texts: their transcripts are joined in this order before being digested, so adding, removing
// or moving an entry changes every Odd digest, while a Year digest depends on its own entry alone.
const std::vector<Answer>& answers() {
  static const std::vector<Answer> list{
      answerAs<BaseModel<std::vector<ActivityModel>>>("getActivityNewTimeData"),
      answerAs<BaseModel<std::vector<SleepModel>>>("getSleepNewTimeData"),
      answerAs<BaseModel<std::vector<HeartRateModel>>>("getHeartRateNewTimeData"),
      answerAs<BaseModel<std::vector<StressModel>>>("getStressNewTimeData"),
      answerAs<BaseModel<std::vector<NoiseModel>>>("getNoiseNewTimeData"),
      answerAs<BaseModel<std::vector<OxygenModel>>>("getSpoNewTimeData"),
      answerAs<BaseModel<std::vector<SportModel>>>("getSportRecord"),
      answerAs<BaseModel<SportModel>>("getSportDetails"),
      answerAs<BaseModel<std::vector<SportModel>>>("getSportTimeData"),
      answerAs<BaseModel<BaseDataModel>>("delSportRecord"),
  };
  return list;
}

// A facade whose stored-data slots each write the model they receive.
class Delivery {
 public:
  // Makes each call once so that its callback is in place before any answer is delivered.
  // getSportTimeData has no call of its own here. The pinned sizes of "workouts" and
  // "workoutsByTime", made from the same text, differ by just 4 bytes: two for the longer name in
  // the heading and two for it in the console line. The "sports" callback therefore receives both
  // answers.
  Delivery() {
    PelkoSDK& s = facade_.sdk();
    s.getActivityNewTimeData("a", "b", record<std::vector<ActivityModel>>("activity"));
    s.getSleepNewTimeData("a", "b", record<std::vector<SleepModel>>("sleep"));
    s.getHeartRateNewTimeData("a", "b", record<std::vector<HeartRateModel>>("heartRate"));
    s.getStressNewTimeData("a", "b", record<std::vector<StressModel>>("stress"));
    s.getNoiseNewTimeData("a", "b", record<std::vector<NoiseModel>>("noise"));
    s.getSpoNewTimeData("a", "b", record<std::vector<OxygenModel>>("oxygen"));
    s.getSportRecord(std::nullopt, record<std::vector<SportModel>>("sports"));
    s.getSportDetails(1, record<SportModel>("sport"));
    s.delSportRecord(1, record<BaseDataModel>("base"));
    // Requests and console lines left by the calls above are dropped here; otherwise the first
    // deliver() would count those lines as part of its answer.
    facade_.takeRequests();
    facade_.takeConsole();
  }

  // The callbacks and console lines of one answer.
  std::string deliver(const std::string& name, const std::string& text) {
    // The events are read straight after this call, so the callbacks must have run by the time
    // answer() returns.
    facade_.answer(name, Value(text));
    std::string out;
    // Taking the events out leaves the vector empty for the next answer, which matters where one
    // Delivery serves many texts. Callbacks are written ahead of console lines whatever order they
    // came in, so the digest doesn't pin the order between the two.
    for (const auto& event : std::exchange(events_, {})) out += "callback " + event + "\n";
    for (const auto& line : facade_.takeConsole()) out += "line " + line + "\n";
    return out;
  }

 private:
  template <class T>
  PelkoSDK::AnswerCallback<T> record(std::string tag) {
    // The tag is copied because the callback outlives this function. The callback also keeps
    // `this`, so a Delivery has to stay at the address where it was built for as long as its
    // facade can deliver.
    return [this, tag](std::shared_ptr<BaseModel<T>> m) { events_.push_back(tag + " " + m->toJsonText()); };
  }

  testing::ScriptedFacade<> facade_;
  // One "tag model" string for each callback run, in order of arrival, since the last deliver().
  std::vector<std::string> events_;
};

// Everything one text gives as `answer`.
std::string transcript(Delivery& delivery, const Answer& answer, const std::string& text) {
  // The text is read twice, directly and through the dispatcher, so a change in either path shows
  // in the digest. The two calls may run in either order, but their results are joined in a fixed
  // one, and decode is given nothing of the Delivery's.
  return answer.name + "\n" + answer.decode(text) + delivery.deliver(answer.name, text);
}

// Shortens failure messages only; digests are taken over the full transcript. The cut counts
// bytes, so it may fall inside a UTF-8 character.
std::string excerpt(const std::string& text) { return text.size() <= 4000 ? text : text.substr(0, 4000) + "..."; }

// ---- a year of every stored kind ----

namespace generated = pelko::testing;

// One generated text and its pinned outcome. The text is held as a function, so the large answers
// are built when their test runs rather than when the tests are registered.
struct Year {
  // Becomes the end of the GoogleTest name, so it has to be unique in the table and free of spaces
  // and punctuation.
  const char* kind;
  // Must equal the name of an entry in answers(), or the test stops at its check for an empty
  // transcript.
  const char* answer;
  std::string (*text)();
  const char* digest;
};

// The first part of a digest is the transcript's size, which helps to read a mismatch. For
// example, "deleted" and "notDeleted" differ by 2 bytes, since the code -1 is one character longer
// than 0 and is written twice, in the decoded model and in the callback's.
const Year kYears[] = {
    {"heartRate", "getHeartRateNewTimeData", [] { return generated::heartRateAnswer(366); },
     "26048293:89f342472ade96b8"},
    {"stress", "getStressNewTimeData", [] { return generated::stressAnswer(366); }, "5155466:daa08d9704dfcca0"},
    {"noise", "getNoiseNewTimeData", [] { return generated::noiseAnswer(366); }, "2706097:cdeb8f5ef6f3358c"},
    {"oxygen", "getSpoNewTimeData", [] { return generated::oxygenAnswer(366); }, "1833838:50e74e19422eb5fa"},
    {"activity", "getActivityNewTimeData", [] { return generated::activityAnswer(366); }, "1624752:95c4760d44f3ad47"},
    {"sleep", "getSleepNewTimeData", [] { return generated::sleepAnswer(366); }, "647155:88dc9ae1ad10ca49"},
    {"workouts", "getSportRecord", [] { return generated::workoutsAnswer(366); }, "7524820:d5acb28855c21195"},
    {"workoutsByTime", "getSportTimeData", [] { return generated::workoutsAnswer(366); }, "7524824:28d02f75bd857d19"},
    {"oneWorkout", "getSportDetails", [] { return generated::workoutAnswer(7); }, "59345:e17b46a837b5aaa8"},
    {"deleted", "delSportRecord", [] { return generated::deletionAnswer(0); }, "100:26b26784a2d6a84b"},
    {"notDeleted", "delSportRecord", [] { return generated::deletionAnswer(-1); }, "102:3393cce06725b701"},
};

class YearOfAnswers : public ::testing::TestWithParam<Year> {};

TEST_P(YearOfAnswers, DecodesAndDeliversAsPinned) {
  const Year& year = GetParam();
  const std::string text = year.text();
  Delivery delivery;
  std::string out;
  for (const Answer& answer : answers()) {
    // Only the answer this text belongs to is run, unlike the odd texts, which go through all of
    // them.
    if (answer.name == year.answer) out = transcript(delivery, answer, text);
  }
  // A year whose answer matches no entry leaves the transcript empty; stopping here reports that
  // instead of a puzzling digest mismatch, and guarantees that the search further down finds its
  // entry too.
  ASSERT_FALSE(out.empty());
  // Every row arrives: no line but the call's own.
  EXPECT_EQ(out.find("\nline Error"), std::string::npos) << excerpt(out);
  EXPECT_EQ(pelko::testing::sizeAndDigest(out), year.digest) << excerpt(out);
  // The facade read it the fast way (the digest holds the thorough way's
  // model beside the callback's).
  for (const Answer& answer : answers()) {
    if (answer.name == year.answer) {
      // Asked separately because the digest can't show it: a text that fell back to the thorough
      // way would give the same model and the same digest.
      EXPECT_TRUE(answer.takenFast(text));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, YearOfAnswers, ::testing::ValuesIn(kYears),
                         [](const ::testing::TestParamInfo<Year>& info) { return std::string(info.param.kind); });

// ---- the odd texts, each read as every answer ----

struct Odd {
  const char* name;
  // Held as std::string because some texts contain a NUL byte, which a plain C string would end
  // at.
  std::vector<std::string> texts;
  // Covers all the texts of the entry read as all the answers, so a mismatch names the group, and
  // the excerpt has to show which reading changed.
  const char* digest;
};

// The envelope, its "data" array and the row take three levels and the arrays under "x" the rest:
// nested(100) writes 97 brackets of each kind. A depth below 3 would turn negative and become a
// huge count in the cast.
std::string nested(int depth) {
  return R"({"code":0,"data":[{"id":1,"x":)" + std::string(static_cast<std::size_t>(depth - 3), '[') +
         std::string(static_cast<std::size_t>(depth - 3), ']') + R"(}],"error":""})";
}

// Every text is read as every answer, so rows mix keys of several models on purpose: a bad "stage"
// spoils a sleep row but is just an unknown key to a model without stages.
std::vector<Odd> oddTexts() {
  using namespace std::string_literals;
  // Neighbouring literals with no comma between them form one text, so a lost comma silently
  // merges two. The `s` suffix keeps the bytes after a NUL. "\x01" stands in a literal of its own
  // because a "b" right after it would be read as another hex digit.
  return {
      {"nullAndAbsentKeys",
       {R"({"code":0,"data":[{"id":1,"average":null,"creat_time":null,"datas":null,"hr_interval":null,)"
        R"("deviceId":null,"sportType":null,"goalType":null,"trailData":null,"hrValueItem":null,)"
        R"("get_up_date":null,"total_step":null},{"id":2},{}],"error":""})",
        R"({"code":0,"data":[{"id":3,"datas":[{"offset":null,"value":5},{"value":null},{}]}],"error":""})",
        R"({"code":null,"data":[],"msg":null})", R"({"code":1,"msg":"m"})", R"({})"},
       "6587:4b2ee4ce2816746e"},
      {"aBadRowAmongGoodOnes",
       {R"({"code":0,"data":[{"id":1,"max":90},{"id":2,"max":"high"},{"id":3,"max":91}],"error":""})",
        R"({"code":0,"data":[{"id":1,"total_step":1},{"id":2,"total_step":"many","max":"x"},{"id":3}],"error":""})"},
       "5105:7fa6d7c99b41d064"},
      {"aRowWithoutWearTime",
       {R"({"code":0,"data":[{"id":1,"datas":[{"wear_time":60,"step_count":5}]},)"
        R"({"id":2,"datas":[{"wear_time":60},{"step_count":3}]},{"id":3,"datas":[{"wear_time":null}]},)"
        R"({"id":4,"datas":[{"wear_time":"60"}]},{"id":5,"activity_item_count":24,"datas":[]}],"error":""})"},
       "3551:86067d777a824f4a"},
      {"wrongKindsAtDepth",
       {R"({"code":0,"data":[{"id":1,"datas":[{"stage":[]}]},{"id":2,"datas":[{"stage":2,"duration":"5"}]},)"
        R"({"id":3,"trailData":[{"latitude":"x"}]},{"id":4,"trailData":[5]},{"id":5,"hrValueItem":[1,null]},)"
        R"({"id":6,"hrValueItem":[1,"2"]},{"id":7,"datas":[{"offset":0,"value":{}}]},{"id":8,"datas":{}},)"
        R"({"id":9,"creat_time":5},{"id":10,"hr_interval":[]},{"id":11,"deviceId":1},{"id":12,"kmPaceItem":[[1]]},)"
        R"({"id":13,"datas":[null]},{"id":14,"datas":[{"offset":true}]},{"id":15}],"error":""})",
        R"({"code":0,"data":{"id":1,"trailData":[{"latitude":1,"longitude":[2]}]},"error":""})"},
       "14085:a184296c7758f546"},
      {"integersAtTheEdges",
       {R"({"code":9223372036854775807,"data":[{"id":-9223372036854775808,"max":9223372036854775807,)"
        R"("min":-9223372036854775808,"datas":[{"offset":0,"value":-1}]}],"error":""})",
        R"({"code":0,"data":[{"id":9223372036854775808},{"id":-9223372036854775809},{"id":18446744073709551615},)"
        R"({"id":18446744073709551616},{"id":100000000000000000000000},{"id":1}],"error":""})",
        R"({"code":9223372036854775808,"data":[]})", R"({"code":-9223372036854775809,"data":[]})",
        R"({"code":0,"data":[{"id":4294967296,"average":2147483648,"max":-2147483649}],"error":""})"},
       "20861:673b3795d13d13aa"},
      {"floatsWhereIntegersBelong",
       {R"({"code":0,"data":[{"id":1.0},{"id":1e2},{"id":-0.0},{"id":2.5},{"id":-0},{"id":1E+0},{"id":3}],"error":""})",
        R"({"code":0.0,"data":[]})", R"({"code":0,"data":{"id":7,"hrValueItem":[1,2.0]},"error":""})",
        R"({"code":0,"data":[{"id":1,"extra":1.5e300,"more":[0.1,-2E-5,1e-400]}],"error":0.5})",
        R"({"code":0,"data":[{"id":1,"extra":1e400}],"error":""})"},
       "18774:124fa5f77040deff"},
      {"unicodeEscapesAndSurrogates",
       {R"({"code":0,"data":[{"id":1,"creat_time":"\u00e9\ud83d\ude00\u0000x","deviceId":"caf\u00E9",)"
        "\"get_up_date\":\"\xc3\xa9\xf0\x9f\x98\x80\xe4\xb8\xad\",\"hr_interval\":\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"}],"
        R"("error":"\u4e2d"})",
        R"({"\u0063ode":0,"d\u0061ta":[{"\u0069d":5,"creatTime":"\uD834\uDD1E"}],"error":""})",
        R"({"code":0,"data":[{"id":1,"creat_time":"\ud800"}],"error":""})",
        R"({"code":0,"data":[{"id":1,"creat_time":"\udc00"}],"error":""})",
        R"({"code":0,"data":[{"id":1,"creat_time":"\ud800\u0041"}],"error":""})",
        R"({"code":0,"data":[{"id":1,"creat_time":"\ud800\udbff"}],"error":""})",
        R"({"code":0,"data":[{"id":1,"unknown":"\udfff"}],"error":""})",
        R"({"code":0,"data":[{"id":1,"creat_time":"\u00G0"}],"error":""})"},
       "35666:dbe93831b156e4ea"},
      {"illFormedUtf8",
       {"{\"code\":0,\"data\":[{\"id\":1,\"creat_time\":\"a\xff\"}],\"error\":\"\"}",
        "{\"code\":0,\"data\":[{\"id\":1,\"creat_time\":\"\xc0\x80\"}],\"error\":\"\"}",
        "{\"code\":0,\"data\":[{\"id\":1,\"creat_time\":\"\xed\xa0\x80\"}],\"error\":\"\"}",
        "{\"code\":0,\"data\":[{\"id\":1,\"creat_time\":\"\xe2\x82\"}],\"error\":\"\"}",
        "{\"code\":0,\"data\":[{\"id\":1,\"creat_time\":\"\xf4\x90\x80\x80\"}],\"error\":\"\"}",
        "{\"code\":0,\"data\":[{\"id\":1,\"unknown\":\"\xe0\x9f\xbf\"}],\"error\":\"\"}",
        "{\"code\":0,\"data\":[{\"id\":1,\"\xfe\":1}],\"error\":\"\"}",
        "{\"code\":0,\"data\":[{\"id\":1}],\"error\":\"\xc3\"}",
        "{\"code\":0,\"data\":[{\"id\":1}]}\xc3\xa9"},
       "30211:5f300fe219b9882b"},
      {"nestingPastAHundred",
       {nested(100), nested(101), R"({"code":0,"data":[],"error":)" + std::string(99, '[') + std::string(99, ']') + "}",
        R"({"code":0,"data":[],"error":)" + std::string(100, '[') + std::string(100, ']') + "}",
        std::string(100000, '['), R"({"code":0,"data":[],"error":")" + std::string(200, '[') + R"("})"},
       "111466:c8bebd5571a87eea"},
      {"syntaxErrors",
       {R"({"code":0,"data":[{"id":1})", R"({"code":0 "data":[]})", R"({"code":0,"data":[{"id":1},]})",
        R"({'code':0})", R"({"code":0,/*x*/"data":[]})", R"({"code":0,})", "", " \n ", "nul", R"({code:0})",
        R"({"code":0,"data":[01]})", R"({"code":-,"data":[]})", R"({"code":1.,"data":[]})",
        R"({"code":0,"data":[{"id":1,"creat_time":"a)" "\x01" R"(b"}]})", R"({"code":0,"data":[],"error":"\x"})",
        R"({"code":0,"data":[tru]})", R"({"code":0,"data":[NaN]})"},
       "76962:414bb01ce23cd311"},
      {"trailingBytes",
       {R"({"code":0,"data":[{"id":1}]} x)", R"({"code":0,"data":[{"id":1}]}{})",
        R"({"code":0,"data":[{"id":1}]})" "\0junk"s, R"({"code":0,"data":[{"id":1}]})" "\0"s,
        " \t\r\n{\"code\":0,\"data\":[{\"id\":1}]} \n\t\r ", "\xef\xbb\xbf{\"code\":0,\"data\":[{\"id\":1}]}",
        R"({"code":0,"data":[{"id":1}]},)"},
       "18573:45de6e2b95ba9172"},
      {"duplicateKeys",
       {R"({"code":0,"code":1,"data":[]})", R"({"code":"x","code":1,"data":[]})", R"({"code":1,"code":"x"})",
        R"({"code":0,"data":[{"id":1}],"data":[{"id":2}]})", R"({"code":0,"data":[{"id":1}],"data":null})",
        R"({"code":0,"data":[{"id":"x","id":1}]})", R"({"code":0,"data":[{"id":1,"id":null}]})",
        R"({"code":0,"data":[{"datas":[{"wear_time":1,"wear_time":null}]}]})",
        R"({"code":0,"data":[{"datas":[{"wear_time":null,"wear_time":2}]}]})",
        R"({"code":0,"data":{"sportType":1,"sportType":99}})"},
       "14655:7e2e02b0cd827c6a"},
      {"everyShapeOfData",
       {R"({"code":0,"data":[],"error":""})", R"({"code":0,"data":null,"error":""})", R"({"code":0,"error":""})",
        R"({"code":0,"data":{},"error":""})", R"({"code":0,"data":"[]"})", R"({"code":0,"data":5})",
        R"({"code":0,"data":true})", R"({"code":0,"data":[1,"x",[],null,true,{"id":1}]})",
        R"({"code":-1,"data":{"a":[1,{"b":null}]}})", R"({"code":0,"data":{"id":3,"sportType":85}})"},
       "23333:e4682f7820f33eba"},
      {"envelopeShapes",
       {"[]", R"("x")", "null", "5", R"({"code":"0"})", R"({"msg":5})", R"({"code":true})",
        R"([{"code":0,"data":[]}])"},
       "16118:cfbb1cdf642d5fe6"},
      {"enumerations",
       {R"({"code":0,"data":[{"id":1,"sportType":86,"goalType":-1},{"id":2,"sportType":85,"goalType":7},)"
        R"({"id":3,"sportType":"1"},{"id":4,"datas":[{"stage":9,"duration":1},{"stage":null},{"stage":4}]},)"
        R"({"id":5,"datas":[{"stage":-1}]},{"id":6,"goalType":8,"sportType":0}],"error":""})"},
       "3788:198fa4b416757909"},
      {"unknownKeysOfEveryKind",
       {R"({"code":0,"data":[{"id":1,"x":{"y":[{"z":[]}],"w":"v"},"datas":[{"offset":1,"value":2,)"
        R"("q":[null,true,false,-1,"s",{}]}],"userID":1,"deviceId":"1"}],"error":{"e":[1]},"more":null})"},
       "2020:b3be24b55f576a0c"},
  };
}

TEST(OddAnswers, DecodeAndDeliverAsPinned) {
  // One Delivery serves all the groups; deliver() empties what it collected each time, so no
  // text's events run into the next one's.
  Delivery delivery;
  for (const Odd& odd : oddTexts()) {
    SCOPED_TRACE(odd.name);
    std::string out;
    for (const std::string& text : odd.texts) {
      // The input is digested too, so editing a text changes the digest even if it decodes as
      // before.
      out += "text " + text + "\n";
      for (const Answer& answer : answers()) {
        out += transcript(delivery, answer, text);
        // Which way was taken stays out of the digest and either is accepted, so the fast reading
        // may come to handle more or fewer of these texts without new digests, provided its models
        // still agree.
        const std::string fast = answer.fast(text);
        EXPECT_TRUE(fast == "fast" || fast == "thorough") << answer.name << " " << excerpt(text) << ": " << fast;
      }
    }
    EXPECT_EQ(pelko::testing::sizeAndDigest(out), odd.digest) << excerpt(out);
  }
}

// The fast reading decodes each string into a buffer of 64 KiB: a string
// that fits is read fast, a longer one (or key) leaves the text to the
// thorough way, and either way the model is the thorough way's.
TEST(FastReading, AStringLongerThanItsBufferTakesTheThoroughWay) {
  const auto answer = [](const std::string& key, const std::string& value) {
    // Key and value are pasted in unescaped, so a caller passes them as they should stand in the
    // JSON.
    return R"({"code":0,"data":[{"id":1,")" + key + R"(":")" + value + R"("}],"error":""})";
  };
  const std::string fits(65535, 'a');  // with its terminator, the buffer
  const struct {
    const char* name;
    std::string text;
    const char* taken;
  } cases[] = {
      {"a text that fills the buffer", answer("creat_time", fits), "fast"},
      {"one byte more", answer("creat_time", fits + "a"), "thorough"},
      {"escapes that decode one byte past it", answer("creat_time", fits.substr(2) + "\\\\\\u00e9"), "thorough"},
      {"escapes that decode to fit", answer("creat_time", fits.substr(3) + "\\\\\\u00e9"), "fast"},
      {"a key longer than the buffer", answer(fits + "a", "x"), "thorough"},
  };
  for (const auto& c : cases) {
    // A single comparison checks both the way taken and the model, because a disagreement between
    // the two readings comes back as neither word.
    EXPECT_EQ(pelko::testing::fastAgainstThorough<BaseModel<std::vector<HeartRateModel>>>(c.text), c.taken)
        << c.name;
  }
}

}  // namespace
}  // namespace pelko::sdk
