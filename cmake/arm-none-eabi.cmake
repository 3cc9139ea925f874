# Cross build for the STM32U5 (Cortex-M33 with the single-precision FPU): Debian's arm-none-eabi-gcc
# with newlib. Picked by the stm32u5 preset.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_ASM_COMPILER arm-none-eabi-gcc)
set(CMAKE_OBJCOPY arm-none-eabi-objcopy CACHE FILEPATH "")
set(CMAKE_SIZE arm-none-eabi-size CACHE FILEPATH "")
# Static libraries only: the compiler checks must not try to link a program without a start-up.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(VELMORA_CPU_FLAGS "-mcpu=cortex-m33 -mthumb -mfpu=fpv5-sp-d16 -mfloat-abi=hard")
set(CMAKE_C_FLAGS_INIT "${VELMORA_CPU_FLAGS} -D_DEFAULT_SOURCE -ffunction-sections -fdata-sections -fstack-usage -fcallgraph-info=su")
set(CMAKE_CXX_FLAGS_INIT "${VELMORA_CPU_FLAGS} -D_DEFAULT_SOURCE -ffunction-sections -fdata-sections -fstack-usage -fcallgraph-info=su -fno-exceptions -fno-rtti -fno-threadsafe-statics")
set(CMAKE_ASM_FLAGS_INIT "${VELMORA_CPU_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${VELMORA_CPU_FLAGS} -Wl,--gc-sections")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
