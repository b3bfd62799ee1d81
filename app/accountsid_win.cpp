/*
 * Goes from process handle to token to SID string; each function releases only what it acquired
 * itself, and a failure at any step gives none.
 */
#include "accountsid.h"

#include <QByteArray>

#include <windows.h>

#include <sddl.h>

namespace {

std::optional<QString> userSidOfToken(HANDLE token)
{
    // The first call passes no buffer, so it fails but leaves the bytes needed in size; size stays
    // 0 when the token cannot be queried.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    QByteArray buffer(qsizetype(size), Qt::Uninitialized);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return std::nullopt;
    // The SID it points to lies inside buffer, so buffer must outlive the conversion.
    const auto *user = reinterpret_cast<const TOKEN_USER *>(buffer.constData());
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(user->User.Sid, &text))
        return std::nullopt;
    // Copied before LocalFree releases the system's string.
    const QString sid = QString::fromWCharArray(text);
    ::LocalFree(text);
    return sid;
}

std::optional<QString> userSidOfProcess(HANDLE process)
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token))
        return std::nullopt;
    const std::optional<QString> sid = userSidOfToken(token);
    ::CloseHandle(token);
    return sid;
}

} // namespace

std::optional<QString> AccountSid::ofProcess(quint32 pid)
{
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return std::nullopt;
    const std::optional<QString> sid = userSidOfProcess(process);
    ::CloseHandle(process);
    return sid;
}

std::optional<QString> AccountSid::ofThisProcess()
{
    // This pseudo handle needs no CloseHandle.
    return userSidOfProcess(::GetCurrentProcess());
}
