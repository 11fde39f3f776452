// The program's HTML pages, found by their resource number: 130 the chat
// page, 144 the notice pop-up's page.
#pragma once

#include <filesystem>

namespace web {

// The page file of resource `id`, from $QUORVANE_WEB_RESOURCES, else
// resources/web beside the executable or one level up, else the source
// tree's; empty for an unknown id.
std::filesystem::path PageResource(int id);

}  // namespace web
