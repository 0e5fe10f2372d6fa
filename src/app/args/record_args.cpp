#include "app/args/record_args.hpp"

#include "app/arg_values.hpp"

namespace tarnavel::app::args {

ArgSpec device_code_arg(std::string key) { return pending_record_arg(std::move(key), "DeviceCodeResponse"); }
ArgSpec game_launch_options_arg(std::string key) {
  return pending_record_arg(std::move(key), "GameLaunchOptions");
}
ArgSpec new_server_arg(std::string key) { return pending_record_arg(std::move(key), "NewServer"); }
ArgSpec pack_descriptor_arg(std::string key) { return pending_record_arg(std::move(key), "PackDescriptor"); }

}  // namespace tarnavel::app::args
