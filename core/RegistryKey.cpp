/*
 * Reads and writes named dwords through a key backend and turns a failed access into a
 * RegistryError naming the value. OpenKey sets open_, which is checked before the backend is
 * touched, so a null backend or a failed open surfaces as an error at the first read or write, and
 * as false from ValueExists. CloseKey clears open_, so calling it again does nothing.
 */
#include "core/RegistryKey.h"

namespace selbrin {

namespace {
std::string Quoted(const std::string& name, const char* rest) { return "'" + name + "' " + rest; }
}  // namespace

std::string RegistryKey::WriteFailedMessage(const std::string& name) { return Quoted(name, "の設定に失敗しました"); }
std::string RegistryKey::ReadFailedMessage(const std::string& name) { return Quoted(name, "の取得に失敗しました"); }
std::string RegistryKey::WrongTypeMessage(const std::string& name) { return Quoted(name, "のﾃﾞｰﾀ型が不正です"); }

bool RegistryKey::OpenKey(const std::string& path, bool canCreate) {
    // Closes an earlier key first, so that each successful open is matched by one close.
    CloseKey();
    open_ = backend_ && backend_->Open(path, canCreate);
    return open_;
}

bool RegistryKey::ValueExists(const std::string& name) { return open_ && backend_->Contains(name); }

int32_t RegistryKey::ReadInteger(const std::string& name) {
    if (!open_) throw RegistryError(ReadFailedMessage(name));
    const auto value = backend_->Get(name);
    // At most four bytes of data are fetched: a longer value cannot be read at all.
    if (!value || value->data.size() > 4) throw RegistryError(ReadFailedMessage(name));
    // Checked after the length, so a value longer than four bytes is reported as a failed read
    // whatever its type.
    if (value->type != kRegDword) throw RegistryError(WrongTypeMessage(name));
    uint32_t bits = 0;
    // Lowest byte first, whatever the machine's own order: bytes 1, 2, 0, 0 give 513. Bytes
    // missing from short data count as zero.
    for (size_t i = 0; i < value->data.size(); ++i) bits |= uint32_t{value->data[i]} << (8 * i);
    return static_cast<int32_t>(bits);
}

void RegistryKey::WriteInteger(const std::string& name, int32_t value) {
    if (!open_ || !backend_->SetDword(name, static_cast<uint32_t>(value)))
        throw RegistryError(WriteFailedMessage(name));
}

uint32_t RegistryKey::UpdateDword(const std::string& name, const KeyBackend::DwordUpdate& update) {
    const auto written = open_ ? backend_->UpdateDword(name, update) : std::nullopt;
    if (!written) throw RegistryError(WriteFailedMessage(name));
    return *written;
}

void RegistryKey::WriteBool(const std::string& name, bool value) { WriteInteger(name, value ? 1 : 0); }

void RegistryKey::CloseKey() {
    if (open_) backend_->Close();
    open_ = false;
}

}  // namespace selbrin
