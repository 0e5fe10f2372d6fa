// Record arguments of the commands whose records belong to other subsystems.
#pragma once

#include "app/dispatcher.hpp"

#include <string>

namespace tarnavel::app::args {

ArgSpec device_code_arg(std::string key);          // DeviceCodeResponse
ArgSpec game_launch_options_arg(std::string key);  // GameLaunchOptions
ArgSpec new_server_arg(std::string key);           // NewServer
ArgSpec pack_descriptor_arg(std::string key);      // PackDescriptor

}  // namespace tarnavel::app::args
