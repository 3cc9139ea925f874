#pragma once
// The virtual board's reset handler: builds the vector table on the virtual NVIC, then enters the image.
namespace velmora_sim {

void reset_handler();

} // namespace velmora_sim
