// A host of the installed SDK that uses it as a host application does,
// through the facade alone, with the simulated watch behind the central:
// scan, connect, bind, read the device information, synchronise two days of
// health data and read the steps back from the store. It links the facade
// (Pelko::PelkoSDK) and the simulated watch (Pelko::sim), nothing else.
// Prints one line per step; exit status 0 when every step succeeded.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "../private_home.h"
#include "sdk/facade/pelko_sdk.h"
#include "sim/simulated_world.h"

using namespace std::chrono_literals;
using pelko::sdk::PelkoSDK;

namespace {

// One answer handed from the facade's platform thread to main(); the first
// value set counts.
template <class T>
class Answer {
 public:
  void set(T value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!value_) value_ = std::move(value);
    changed_.notify_all();
  }
  std::optional<T> wait(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return value_.has_value(); });
    return value_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<T> value_;
};

template <class T>
std::shared_ptr<Answer<T>> answer() {
  return std::make_shared<Answer<T>>();
}

std::string localDate(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

int fail(const char* step) {
  std::fprintf(stderr, "pelko_host: %s failed\n", step);
  return 1;
}

}  // namespace

int main() {
  const auto made = pelko::examples::makePrivateHome("pelko-host");
  if (!made) return fail("making the home");
  const std::filesystem::path home = *made;
  struct RemoveHome {
    std::filesystem::path path;
    ~RemoveHome() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } removeHome{home};

  PelkoSDK::Options options;
  options.home = home.string();
  options.console = [](std::string_view) {};
  options.centralFactory = [](pelko::EventLoop& loop) {
    // Two days of recorded data, up to yesterday.
    const std::time_t yesterday = std::time(nullptr) - 86400;
    std::tm tm{};
    localtime_r(&yesterday, &tm);
    pelko::sim::GeneratorOptions data;
    data.days = 2;
    data.lastDay = pelko::sim::HealthDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
    pelko::sim::SimulatedWorldOptions world;
    world.health = pelko::sim::generateHealthData(data);
    return pelko::sim::SimulatedWorld::asCentral(std::make_shared<pelko::sim::SimulatedWorld>(loop, std::move(world)));
  };
  PelkoSDK::configure(std::move(options));
  PelkoSDK& sdk = PelkoSDK::instance();
  sdk.autoConnect(0);  // this host connects by itself

  auto found = answer<std::pair<std::string, std::string>>();
  sdk.scan(2, [found](std::vector<std::shared_ptr<pelko::sdk::ScanDeviceModel>> devices) {
    for (const auto& d : devices) {
      if (d->device && d->device->id) found->set({*d->device->id, d->device->name.value_or("")});
    }
  });
  const auto device = found->wait(10s);
  if (!device) return fail("scan");
  std::printf("found %s\n", device->second.c_str());

  auto connected = answer<bool>();
  sdk.connect(device->first, [connected](bool ok) { connected->set(ok); });
  if (!connected->wait(40s).value_or(false)) return fail("connect");
  std::printf("connected\n");

  auto bound = answer<bool>();
  sdk.bindingDevice(pelko::sdk::BindType::binNormal, device->first, std::nullopt, [bound] { bound->set(true); },
                    [bound] { bound->set(false); });
  if (!bound->wait(30s).value_or(false)) return fail("bind");
  std::printf("bound\n");

  auto battery = answer<std::optional<unsigned>>();
  sdk.getFirmware([battery](const pelko::sdk::protocol_device_info& info) { battery->set(info.batt_info().batt_level()); },
                  [battery](std::int64_t, const std::string&) { battery->set(std::nullopt); });
  const auto level = battery->wait(30s);
  if (!level || !*level) return fail("device information");
  std::printf("battery %u%%\n", **level);

  auto synced = answer<bool>();
  sdk.sync([](std::int64_t) {}, [synced] { synced->set(true); }, [synced] { synced->set(false); });
  if (!synced->wait(600s).value_or(false)) return fail("health sync");

  // The start day is excluded, the end day included.
  const std::time_t now = std::time(nullptr);
  auto days = answer<std::size_t>();
  sdk.getActivityNewTimeData(localDate(now - 3 * 86400), localDate(now), [days](auto stored) {
    days->set(stored && stored->data ? stored->data->size() : 0);
  });
  const auto read = days->wait(30s);
  if (read.value_or(0) != 2) return fail("reading the stored days");
  std::printf("synced %zu days\n", *read);
  return 0;
}
