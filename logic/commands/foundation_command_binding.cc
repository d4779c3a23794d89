// Binding, verification, the pairing-code flow and unbinding.
#include <utility>
#include <variant>

#include "logic/commands/binding_codes.h"
#include "logic/commands/foundation_command.h"
#include "logic/commands/reply_frame.h"
#include "logic/db/pelko_procedure.h"
#include "logic/interface/pelko_interface.h"
#include "logic/link/pelko_device_manger.h"
#include "logic/link/pelko_transport.h"
#include "logic/tools/pelko_logs.h"
#include "logic/tools/pelko_shared_pref.h"
#include "platform/runtime.h"
#include "proto/binding.pb.h"

namespace pelko {

namespace {

namespace b = pb::binding;

// One call of bindingDevice: its type and callbacks, shared by its steps.
struct BindRun {
  int bindType = 0;
  FoundationCommand::CallBack success;
  BindingOptions options;

  // Both outcome helpers tolerate an empty callback, so a caller that passes none simply hears
  // nothing.
  void succeed() const {
    if (success) success();
  }
  void fail() const {
    if (options.errorCallBack) options.errorCallBack();
  }
  // A code that does not match: the authorisation-failure callback, or the
  // error callback when none was given (the caller must hear of it).
  void mismatch() const {
    if (options.authorizationFailure) {
      options.authorizationFailure();
    } else {
      fail();
    }
  }
};
using Run = std::shared_ptr<const BindRun>;

// Any number outside 0 to 2 takes the pairing-code method, so 3 and 7 behave alike; onBindReply
// groups its types the same way.
b::bind_method methodFor(int bindType) {
  switch (bindType) {
    case 0: return b::BIND_ENCRYPTED;
    case 1: return b::BIND_NORMAL;
    case 2: return b::BIND_REMOVE;
    default: return b::BIND_PAIRING_CODE;
  }
}

bool onAndroid() { return !Runtime::current().platform().isIOS; }

PelkoDeviceManger& manager() { return PelkoDeviceManger::instance(); }

// The device is looked up anew on each call, so a step that runs after a store operation uses the
// device that is current at that moment. Without one the result is an empty string.
std::string currentIdentifier() {
  const auto& device = manager().currentDevice;
  return device ? device->identifier : std::string();
}

void createSocketOnAndroid() {
  if (!onAndroid() || !manager().currentDevice) return;
  PelkoLog::info("创建bt配对");
  // The outcome of the socket is ignored: the binding goes on whether or not it could be created.
  manager().central->createSocket(*manager().currentDevice, [](std::optional<BleError>) {});
}

// Stores `code` under `key`; `next(true)` once stored, `next(false)` when the
// store failed.
void saveCode(const std::string& code, const std::string& key, std::function<void(bool)> next) {
  PelkoSharedPref::save(code, key).then([next = std::move(next)](const bool& stored) { next(stored); });
}

// The steps after the watch accepted a binding: the bound-device row, the
// device information (then the watch dials), success.
void completeBind(const Run& run, b::bind_flag flag) {
  // Both bound() and pairingCodeFirstStep() end here. The current device is required because its
  // identifier and name make up the stored row.
  const auto& device = manager().currentDevice;
  if (!device) {
    PelkoLog::info("保存绑定设备失败:没有当前设备");
    run->fail();
    return;
  }
  // The continuation holds its own share of the run, which keeps the callbacks alive after
  // bindingDevice has returned.
  PelkoProcedure::insertBindDevice(device->identifier, device->name).then([run, flag](const DbStatus& saved) {
    if (!saved.ok) {
      PelkoLog::info("保存绑定设备失败:" + saved.error);
      run->fail();
      return;
    }
    // The dials are requested from inside the device information's answer, so the two inquiries go
    // out one after the other. Success below does not wait for either, and a failure of these
    // inquiries does not turn the binding into a failure.
    FoundationCommand::instance().getDeviceInfo(
        [](const DeviceModel&) { FoundationCommand::instance().getWatchDial({}); });
    PelkoLog::info("成功" + b::bind_flag_Name(flag));
    run->succeed();
  });
}

// Compares the code in the reply with the one that bound() or pairingCodeFirstStep() saved under
// the device identifier. Both sides are in the text form of bytesJsonText, so saving and comparing
// must keep using the same conversion.
void verify(const Run& run, const b::protocol_bind_reply& reply) {
  const std::string answered = bytesJsonText(reply.competent_data());
  PelkoSharedPref::get(currentIdentifier()).then([run, answered](const KeyValueRead& stored) {
    if (!stored.ok) {
      // The store failed: the binding is not judged, and not removed.
      PelkoLog::info("授权码读取失败");
      run->fail();
      return;
    }
    // A successful read that finds no stored code counts as a mismatch, not as an error; only a
    // failed read leads to fail().
    if (stored.value && *stored.value == answered) {
      PelkoLog::info("授权码匹配成功");
      run->succeed();
    } else {
      PelkoLog::info("授权码匹配失败");
      run->mismatch();
    }
  });
}

// First half of the pairing-code flow, reached when the caller gave no pairCode. The second half
// is another bindingDevice call with the typed code, which is checked against the text saved here
// under kPairingCodeKey.
void pairingCodeFirstStep(const Run& run, const b::protocol_bind_reply& reply) {
  if (!reply.pairing_code().empty()) {
    const std::string competent = bytesJsonText(reply.competent_data());
    const std::string pairing = bytesJsonText(reply.pairing_code());
    saveCode(competent, currentIdentifier(), [run, pairing](bool first) {
      // The second save runs even if the first failed, and the results are judged together, so a
      // failure is reported once. When both succeed this run ends without calling either callback.
      saveCode(pairing, kPairingCodeKey, [run, first](bool second) {
        if (first && second) return;  // the user now types the code the watch shows
        PelkoLog::info("配对码保存失败");
        run->fail();
      });
    });
  } else if (reply.bind_flag() == b::BIND_FLAG_SUCCESS) {
    // A success flag without a pairing code means there is nothing for the user to type, so the
    // binding is completed at once.
    createSocketOnAndroid();
    completeBind(run, reply.bind_flag());
  } else {
    PelkoLog::info("配对码为空");
    run->fail();
  }
}

void unbound(const Run& run) {
  PelkoLog::info("解绑成功");
  // The stored binding is deleted first, and the link is taken down in the continuation whatever
  // the deletion returned. Only afterwards does the deletion's result choose between success and
  // failure.
  interfaceProtocol().delBindDevice(currentIdentifier()).then([run](const DbResult<bool>& deleted) {
    PelkoDeviceManger& m = manager();
    if (m.currentDevice) {
      if (onAndroid()) {
        m.central->dissPar(*m.currentDevice, [](std::optional<BleError>) {});
      } else if (m.central->platform()) {
        (*m.central)->disconnect(*m.currentDevice, [](std::optional<BleError>) {});
      }
    }
    m.updateBindDeviceName();
    if (!deleted.ok) {
      PelkoLog::info("删除绑定设备失败:" + deleted.error);
      run->fail();
      return;
    }
    run->succeed();
  });
}

// Serves normal binding and the second half of the pairing-code flow. A code sent by the watch is
// saved before completeBind, so success is not reported while the code that verify() needs is
// missing.
void bound(const Run& run, const b::protocol_bind_reply& reply) {
  createSocketOnAndroid();
  const b::bind_flag flag = reply.bind_flag();
  if (reply.competent_data().empty()) {
    completeBind(run, flag);
    return;
  }
  saveCode(bytesJsonText(reply.competent_data()), currentIdentifier(), [run, flag](bool stored) {
    if (!stored) {
      PelkoLog::info("授权码保存失败");
      run->fail();
      return;
    }
    completeBind(run, flag);
  });
}

// The order of the tests matters: verification and the first pairing step are handled before the
// general check of bind_flag, since they judge the reply by its codes. Type 3 with a pairCode
// passes both tests and ends in bound().
void onBindReply(const Run& run, const b::protocol_bind_reply& reply) {
  const int type = run->bindType;
  if (type == 0) {
    verify(run, reply);
  } else if (type != 1 && type != 2 && !run->options.pairCode) {
    pairingCodeFirstStep(run, reply);
  } else if (reply.bind_flag() == b::BIND_FLAG_SUCCESS) {
    if (type == 2) {
      unbound(run);
    } else {
      bound(run, reply);
    }
  } else {
    PelkoLog::info("失败" + b::bind_flag_Name(reply.bind_flag()));
    run->fail();
  }
}

void sendBinding(const Run& run, const b::protocol_bind_operate& request) {
  HeadModel head(CmdId::binding);
  std::vector<Bytes> frames = PelkoTransport().seedData(head, &request);
  // The callbacks are registered under the framed head's sequence number before the frames are
  // sent, so a reply cannot arrive ahead of its handler.
  PelkoGlobalNotice::instance().setCallBack(
      CmdId::binding, head.sequence,
      [run](const Bytes& frame, int) {
        return handleParsedReply(
            frame, CmdId::binding, [run](const std::string&) { run->fail(); },
            [run](const HeadModel&, const ParsedReply& parsed) {
              // Unlike the inquiries, binding cannot accept a reply without payload, because each
              // branch of onBindReply reads the reply's fields.
              if (std::holds_alternative<std::monostate>(parsed)) {
                PelkoLog::info("绑定回复没有数据");
                run->fail();
                return true;
              }
              const auto* reply = replyMessage<b::protocol_bind_reply>(parsed);
              if (!reply) return false;
              onBindReply(run, *reply);
              return true;
            });
      },
      [run] { run->fail(); }, PelkoGlobalNotice::kDefaultOutTime, [run](const std::string&) { run->fail(); });
  PelkoTransport().requestDevice(std::move(frames));
}

}  // namespace

void FoundationCommand::bindingDevice(int bindType, CallBack success, BindingOptions options) {
  auto made = std::make_shared<BindRun>();
  made->bindType = bindType;
  made->success = std::move(success);
  made->options = std::move(options);
  const Run run = made;

  b::protocol_bind_operate request;
  request.set_bind_method(methodFor(bindType));
  request.set_bind_flag(b::BIND_FLAG_REQUEST);
  request.set_bind_phone(onAndroid() ? b::ANDROID : b::IOS);

  if (bindType == 2) {
    PelkoLog::info("解除绑定");
    PelkoDeviceManger& m = manager();
    // The watch is asked to unbind only if it is connected and is the one named by macAddress.
    // With watch A connected and B's address given, just B's stored binding is deleted and nothing
    // is sent to A.
    const bool online = m.isWatchConnected() && m.currentDevice &&
                        m.currentDevice->identifier == run->options.macAddress;
    if (!online) {
      PelkoLog::info("离线解除绑定");
      interfaceProtocol().delBindDevice(run->options.macAddress).then([run](const DbResult<bool>& deleted) {
        if (!deleted.ok) {
          PelkoLog::info("删除绑定设备失败:" + deleted.error);
          run->fail();
          return;
        }
        manager().updateBindDeviceName();
        run->succeed();
      });
      return;
    }
  } else {
    PelkoLog::info("绑定设备");
  }

  // The typed code is checked on the phone before anything is sent; a wrong or missing stored code
  // ends the run without a message to the watch.
  if (run->options.pairCode) {
    const std::string typed = integersJsonText(*run->options.pairCode);
    // The request is captured by value and the lambda is mutable because the flag is changed after
    // this function may have returned.
    PelkoSharedPref::get(kPairingCodeKey).then([run, request, typed](const KeyValueRead& stored) mutable {
      if (!stored.ok) {
        PelkoLog::info("配对码读取失败");
        run->fail();
        return;
      }
      if (!stored.value || *stored.value != typed) {
        PelkoLog::info("配对码不匹配");
        run->mismatch();
        return;
      }
      // The matched code turns the flag from REQUEST into SUCCESS, which distinguishes this
      // message from the one that opened the pairing.
      request.set_bind_flag(b::BIND_FLAG_SUCCESS);
      sendBinding(run, request);
    });
    return;
  }
  sendBinding(run, request);
}

}  // namespace pelko
