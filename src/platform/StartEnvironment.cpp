#include "platform/StartEnvironment.h"

#include <QtGlobal>

#include <optional>
#include <utility>
#include <vector>

extern char **environ;

namespace
{
struct Setting
{
    QByteArray name;
    // The user's value; none where the user had not set it.
    std::optional<QByteArray> given;
};

// Written before any thread exists, read-only afterwards.
std::vector<Setting> &settings()
{
    static std::vector<Setting> instance;
    return instance;
}

const Setting *settingOf(const QByteArray &name)
{
    for (const Setting &setting : settings())
        if (setting.name == name)
            return &setting;
    return nullptr;
}
} // namespace

void startenvironment::set(const char *name, const QByteArray &value)
{
    // The first value found is the user's, whatever the hub set after it.
    if (!settingOf(name)) {
        std::optional<QByteArray> given;
        if (qEnvironmentVariableIsSet(name))
            given = qgetenv(name);
        settings().push_back({name, std::move(given)});
    }
    qputenv(name, value);
}

std::optional<QByteArray> startenvironment::take(const char *name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    QByteArray value = qgetenv(name);
    qunsetenv(name);
    return value;
}

QByteArrayList startenvironment::asGiven()
{
    QByteArrayList entries;
    for (char **entry = environ; entry && *entry; ++entry) {
        const QByteArray variable(*entry);
        const qsizetype equals = variable.indexOf('=');
        const Setting *setting = settingOf(equals < 0 ? variable : variable.left(equals));
        if (!setting)
            entries.append(variable);
        else if (setting->given)
            entries.append(setting->name + '=' + *setting->given);
    }
    return entries;
}
