// Per-day series: heart rate, HRV, noise, SpO2 and stress.
#include <array>
#include <functional>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "logic/db/json_text.h"
#include "logic/db/pelko_procedure.h"
#include "logic/db/store_text.h"
#include "platform/channel/json_nesting.h"

namespace pelko {

namespace {

using Json = nlohmann::ordered_json;

// {offset, value} of the samples of one record.
using SamplePairs = std::vector<std::pair<int, int>>;

// One record of any of the five kinds, as the series algorithm sees it.
struct SeriesRecord {
  // storeSeries acts on this: a head opens a day, samples join a day, malformed is logged, and
  // other is passed over silently.
  enum class Type { head, samples, other, malformed };
  Type type = Type::other;
  // head
  std::string day;
  // Zero makes writeDay replace the stored samples of the day; another value makes it append to
  // them.
  std::int64_t startTime = 0;
  // The columns particular to the kind, already in table form, so the shared code needs no
  // knowledge of them.
  SqlRow headColumns;
  // samples: reads the record's items from the model into `out` (replacing
  // what it held) when the day is written, so that a kind's samples are never
  // held twice whole.
  std::function<void(SamplePairs& out)> read;
};

// What differs between the five tables once their records are in common form. The stress flag
// turns on the counting by band and the four share columns.
struct SeriesKind {
  const char* table;
  const char* name;  // for the day log
  bool stress = false;
};

// A head with the sample records it owns.
struct SeriesDay {
  SeriesRecord head;
  // Points into the vector handed to storeSeries, which must stay unchanged until the days are
  // written.
  std::vector<const SeriesRecord*> samples;
};

// The fresh samples of one day and their figures.
struct Samples {
  // Offsets here have the preceding gaps added in, unlike the raw offsets summed in offsetSum.
  std::vector<std::pair<std::int64_t, std::int64_t>> items;  // {offset, value}
  std::int64_t offsetSum = 0;
  // Zero in both min and max means that no nonzero value has been seen yet.
  std::int64_t min = 0;
  std::int64_t max = 0;
};

// Turns raw samples into stored items. An offset of 255 or 0 marks a gap: it adds 255 to the next
// real offset and yields no item. The pairs {255,0}, {10,72} give one item {265,72} and raise
// offsetSum by 265. With {0,0} in front instead, the item is the same but the sum grows by 10. The
// gap is local, so one left open at the end of a record is not carried into the next.
void addSamples(const SeriesRecord& record, Samples& out, SamplePairs& scratch) {
  record.read(scratch);
  std::int64_t gap = 0;
  for (const auto& [offset, value] : scratch) {
    out.offsetSum += offset;
    if (offset == 255 || offset == 0) {
      gap += 255;
      continue;
    }
    // A zero value is kept as an item below but must not pull the minimum down to 0.
    if (value != 0) {
      if (out.min == 0 && out.max == 0) {
        out.min = out.max = value;
      } else {
        if (value < out.min) out.min = value;
        if (value > out.max) out.max = value;
      }
    }
    out.items.emplace_back(gap + offset, value);
    gap = 0;
  }
}

// The smaller of two minimums where 0 means "no value".
std::int64_t mergeMin(std::int64_t stored, std::int64_t fresh) {
  // For example, stored 0 and fresh 55 give 55, and stored 60 and fresh 55 give 55. A plain
  // minimum would turn the first case into 0.
  if (stored == 0) return fresh;
  if (fresh == 0) return stored;
  return std::min(stored, fresh);
}

// Stress samples counted by band: 1-29, 30-59, 60-79, 80-99.
using StressCounts = std::array<std::int64_t, 4>;

void countStress(std::int64_t v, StressCounts& counts) {
  // Values outside 1 to 99, such as 0 or 100, fall in no band and so do not enter the total behind
  // the shares.
  if (v >= 1 && v <= 29) ++counts[0];
  else if (v >= 30 && v <= 59) ++counts[1];
  else if (v >= 60 && v <= 79) ++counts[2];
  else if (v >= 80 && v <= 99) ++counts[3];
}

void countStress(const Json& list, StressCounts& counts) {
  for (const auto& item : list) {
    // An item without an integer value is read as 0, which counts in no band, so odd entries in
    // stored text are passed over without an exception.
    const auto v = item.is_object() && item.contains("value") && item["value"].is_number_integer()
                       ? item["value"].get<std::int64_t>()
                       : 0;
    countStress(v, counts);
  }
}

// Stress shares in percent of the counted samples; nullopt without any.
std::optional<std::array<std::int64_t, 4>> stressShares(const StressCounts& counts) {
  // The total is tested before the division. Samples that all lie outside the bands therefore give
  // no shares, and writeDay does not store the day.
  const std::int64_t total = counts[0] + counts[1] + counts[2] + counts[3];
  if (total == 0) return std::nullopt;
  std::array<std::int64_t, 4> shares{};
  std::int64_t sum = 0;
  for (int i = 0; i < 4; ++i) {
    // The cast drops the fraction, so the shares can add up to less than 100.
    shares[i] = static_cast<std::int64_t>(static_cast<double>(counts[i]) /
                                          static_cast<double>(total) * 100.0);
    sum += shares[i];
  }
  // Gives the missing points to the largest share. Counts 1, 1, 1, 0 become 33, 33, 33, 0 with sum
  // 99, and end as 34, 33, 33, 0. The strict comparison lets the lower band win a tie.
  if (sum >= 1 && sum <= 99) {
    int largest = 0;
    for (int i = 1; i < 4; ++i) {
      if (shares[i] > shares[largest]) largest = i;
    }
    shares[largest] += 100 - sum;
  }
  return shares;
}

std::int64_t intOr0(const SqlValue& v) { return v.asInt().value_or(0); }

// Writes one day; a database failure is the result, a day that cannot be
// stored is skipped with a log line.
DbStatus writeDay(SqliteDatabase& db, const SeriesKind& kind, const SeriesDay& day,
                  store::StoredDays& storedDays, store::KindLog& log, SamplePairs& scratch) {
  Samples samples;
  for (const SeriesRecord* record : day.samples) addSamples(*record, samples, scratch);

  SqlRow row{{"userID", 1}, {"deviceId", "1"}, {"creat_time", day.head.day}};
  for (const auto& [column, value] : day.head.headColumns) row.set(column, value);

  const std::string where = sqlIdent("creat_time") + " = ?";
  auto known = storedDays.contains(db, day.head.day);
  if (!known.ok) return known.status();
  std::vector<SqlRow> storedRows;
  if (known.value) {
    auto stored = db.query(kind.table, SqlQuery{{}, where, {day.head.day}, {{"id", false}}});
    if (!stored.ok) return stored.status();
    storedRows = std::move(stored.value);
  }

  std::int64_t offsetLast = samples.offsetSum;
  std::int64_t min = samples.min;
  std::int64_t max = samples.max;
  StressCounts counts{0, 0, 0, 0};
  // About 26 bytes per {"offset":N,"value":M}.
  const std::size_t reserve = samples.items.size() * 26;
  std::optional<store::JsonListText> list;
  const bool append = !storedRows.empty() && day.head.startTime != 0;
  if (append) {
    const SqlRow& first = storedRows.front();
    // A stored list nested far deeper than any the store writes (a damaged
    // store) is not read: its tree is dumped below.
    Json old = parseJsonTree<Json>(first.get("datas").asText().value_or(""));
    if (!old.is_array()) {
      log.skipped(std::string(kind.name) + " " + day.head.day +
                  ": stored samples cannot be read, day not updated");
      return DbStatus::success();
    }
    // A stored sum this close to the integer limit was not written here.
    if (__builtin_add_overflow(offsetLast, intOr0(first.get("offset_last")), &offsetLast)) {
      log.skipped(std::string(kind.name) + " " + day.head.day +
                  ": stored offsets cannot be added to, day not updated");
      return DbStatus::success();
    }
    if (kind.stress) countStress(old, counts);
    list = store::JsonListText::continuing(old.dump(), reserve);
    min = mergeMin(intOr0(first.get("min")), min);
    max = std::max(intOr0(first.get("max")), max);
  } else {
    list.emplace(reserve);
  }
  if (storedRows.empty() && day.head.day == "00-00-00") {
    log.skipped("过滤掉00-00-00的数据");
    return DbStatus::success();
  }
  for (const auto& [offset, value] : samples.items) {
    list->addOffsetValue(offset, value);
    if (kind.stress) countStress(value, counts);
  }
  row.set("offset_last", offsetLast);
  row.set("datas", std::move(*list).finish());
  row.set("min", min);
  row.set("max", max);
  if (kind.stress) {
    auto shares = stressShares(counts);
    if (!shares) {
      log.skipped(std::string(kind.name) + " " + day.head.day +
                  ": no sample from 1 to 99, day not stored");
      return DbStatus::success();
    }
    row.set("low", (*shares)[0]);
    row.set("usual", (*shares)[1]);
    row.set("higher", (*shares)[2]);
    row.set("veryHigh", (*shares)[3]);
  }
  if (!storedRows.empty()) {
    if (auto r = db.update(kind.table, row, where, {day.head.day}); !r.ok) return r.status();
    log.written("更新成功");
  } else {
    if (auto r = db.insert(kind.table, row); !r.ok) return r.status();
    storedDays.add(day.head.day);
    log.written("插入成功");
  }
  return DbStatus::success();
}

Future<DbStatus> storeSeries(const SeriesKind& kind, const std::vector<SeriesRecord>& records) {
  DbStatus s = store::writeKind([&](SqliteDatabase& db, store::KindLog& log) {
    // Each head owns the sample records that follow it; sample records before
    // the first head belong to the first head.
    std::vector<SeriesDay> days;
    std::vector<const SeriesRecord*> leading;
    // The sequence samples S1, head H1, samples S2, head H2, samples S3 gives H1 the records S1
    // and S2, and H2 the record S3. Samples with no head in the whole batch stay in the leading
    // list and are not written.
    for (const auto& record : records) {
      switch (record.type) {
        case SeriesRecord::Type::head:
          // The first head takes over the leading list. The emptiness test is evaluated before the
          // push, so later heads start with an empty list.
          days.push_back(SeriesDay{record, days.empty() ? std::move(leading)
                                                        : std::vector<const SeriesRecord*>{}});
          break;
        case SeriesRecord::Type::samples:
          (days.empty() ? leading : days.back().samples).push_back(&record);
          break;
        case SeriesRecord::Type::malformed:
          log.skipped(std::string(kind.name) + ": record of another kind skipped");
          break;
        case SeriesRecord::Type::other:
          break;
      }
    }
    store::StoredDays storedDays(kind.table, "creat_time");
    // One buffer serves the whole batch. Each read clears it but can reuse its memory.
    SamplePairs scratch;
    for (const auto& day : days) {
      if (day.samples.empty()) continue;  // a head without samples is no day
      // A failed write stops the loop and fails the transaction, which also undoes the days
      // already written. Days that were merely skipped report success and let the loop go on.
      if (DbStatus w = writeDay(db, kind, day, storedDays, log, scratch); !w.ok) return w;
    }
    return DbStatus::success();
  });
  return Future<DbStatus>::ready(std::move(s));
}

SeriesRecord headRecord(int year, int month, int day, std::int64_t startTime, SqlRow columns) {
  SeriesRecord r;
  r.type = SeriesRecord::Type::head;
  r.day = store::dayText(year, month, day);
  r.startTime = startTime;
  r.headColumns = std::move(columns);
  return r;
}

// The model outlives the call, and so the record's view of its items.
template <class Item, class Value>
SeriesRecord sampleRecord(const std::vector<Item>& items, Value value) {
  SeriesRecord r;
  r.type = SeriesRecord::Type::samples;
  // Holds a reference to the items and a copy of the accessor. Copying the record therefore copies
  // no samples; the conversion to integer pairs happens when addSamples calls it.
  r.read = [&items, value](SamplePairs& out) {
    out.clear();
    out.reserve(items.size());
    for (const auto& item : items) out.emplace_back(item.offset, value(item));
  };
  return r;
}

SeriesRecord malformed() {
  SeriesRecord r;
  r.type = SeriesRecord::Type::malformed;
  return r;
}

// The common shape of the four kinds whose records are a head or samples.
template <class Data, class Head, class Item, class HeadColumns, class Value>
std::vector<SeriesRecord> toSeries(const std::vector<Data>& records, HeadColumns headColumns,
                                   Value value) {
  // Keeps the order of the input, on which the grouping in storeSeries depends. The key says what
  // a record claims to be and the variant what it holds; when they disagree the record becomes
  // malformed. A key that is neither head nor data gives a default record, which is ignored.
  std::vector<SeriesRecord> out;
  for (const auto& record : records) {
    using Key = decltype(record.key);
    if (record.key == Key::head) {
      const auto* head = std::get_if<Head>(&record.data);
      out.push_back(head ? headRecord(head->year, head->month, head->day, head->startTime,
                                      headColumns(*head))
                         : malformed());
    } else if (record.key == Key::data) {
      const auto* items = std::get_if<std::vector<Item>>(&record.data);
      out.push_back(items ? sampleRecord(*items, value) : malformed());
    } else {
      out.push_back(SeriesRecord{});
    }
  }
  return out;
}

}  // namespace

Future<DbStatus> PelkoProcedure::insertHeartRateData(const std::vector<HeartRateData>& records) {
  auto series = toSeries<HeartRateData, HeartRateHead, HeartRateItem>(
      records,
      [](const HeartRateHead& h) {
        // The heart rate zones become one JSON text in a single column. The 28 bytes per zone are
        // just a size to reserve, not a limit.
        store::JsonListText zones(h.hrInterval.size() * 28);
        for (const auto& z : h.hrInterval) {
          zones.addRecord({{"threshold", z.threshold}, {"minute", z.minute}});
        }
        return SqlRow{{"silent_hr", h.silentHr},
                      {"raisedHr", h.raisedHr},
                      {"average", h.average},
                      {"hr_interval", std::move(zones).finish()}};
      },
      [](const HeartRateItem& i) { return int{i.hrValue}; });
  return storeSeries({"HEART_RATE_DATA_HEAD", "heart rate"}, series);
}

Future<DbStatus> PelkoProcedure::insertHrvData(const std::vector<HrvData>& records) {
  auto series = toSeries<HrvData, HrvHead, HrvItem>(
      records,
      [](const HrvHead& h) {
        // The sleep minimum and maximum come from the head, apart from the min and max columns
        // that writeDay derives from the samples.
        return SqlRow{{"average", h.average}, {"sleepMin", h.sleepHrvMin}, {"sleepMax", h.sleepHrvMax}};
      },
      [](const HrvItem& i) { return int{i.hrValue}; });
  return storeSeries({"HRV_DATA_HEAD", "hrv"}, series);
}

Future<DbStatus> PelkoProcedure::insertNoiseData(const std::vector<NoiseData>& records) {
  auto series = toSeries<NoiseData, NoiseHead, NoiseItem>(
      records, [](const NoiseHead& h) { return SqlRow{{"average", h.average}}; },
      [](const NoiseItem& i) { return int{i.noiseValue}; });
  return storeSeries({"NOISE_DATA_HEAD", "noise"}, series);
}

Future<DbStatus> PelkoProcedure::insertSpoData(const std::vector<SpoData>& records) {
  auto series = toSeries<SpoData, SpoHead, SpoItem>(
      records, [](const SpoHead& h) { return SqlRow{{"average", h.average}}; },
      [](const SpoItem& i) { return int{i.hrValue}; });
  return storeSeries({"SPO_DATA_HEAD", "spo2"}, series);
}

Future<DbStatus> PelkoProcedure::insertStressData(const std::vector<StressData>& records) {
  auto series = toSeries<StressData, StressHead, StressItem>(
      records, [](const StressHead& h) { return SqlRow{{"average", h.average}}; },
      [](const StressItem& i) { return int{i.hrValue}; });
  // The third field switches on the band columns; the other four kinds leave it at false.
  return storeSeries({"STRESS_DATA_HEAD", "stress", true}, series);
}

}  // namespace pelko
