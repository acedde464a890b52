#include "platform/WebPages.h"

#include <utility>

namespace
{
std::function<void()> &preparation()
{
    static std::function<void()> instance;
    return instance;
}
} // namespace

void webpages::setPreparation(std::function<void()> preparation)
{
    ::preparation() = std::move(preparation);
}

void webpages::prepare()
{
    if (const std::function<void()> &run = preparation())
        run();
}
