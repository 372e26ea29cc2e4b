#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/KeyBackend.h"

namespace selbrin {

// One open of the per-user key, with the typed reads and writes the settings need.
// Every failed value access raises RegistryError with the value's name in its message.
class RegistryKey {
public:
    explicit RegistryKey(std::unique_ptr<KeyBackend> backend) : backend_(std::move(backend)) {}
    ~RegistryKey() { CloseKey(); }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // False when the key can be neither opened nor created; later accesses then fail.
    bool OpenKey(const std::string& path, bool canCreate);
    bool ValueExists(const std::string& name);
    int32_t ReadInteger(const std::string& name);
    void WriteInteger(const std::string& name, int32_t value);
    void WriteBool(const std::string& name, bool value);  // 1 or 0
    // Writes what update makes of the stored dword, with no other writer in between; gives
    // what was written. Fails with the write message.
    uint32_t UpdateDword(const std::string& name, const KeyBackend::DwordUpdate& update);
    void CloseKey();

    static std::string WriteFailedMessage(const std::string& name);  // "'%s' の設定に失敗しました"
    static std::string ReadFailedMessage(const std::string& name);   // "'%s' の取得に失敗しました"
    static std::string WrongTypeMessage(const std::string& name);    // "'%s' のﾃﾞｰﾀ型が不正です"

private:
    std::unique_ptr<KeyBackend> backend_;
    bool open_ = false;
};

}  // namespace selbrin
