# The network lidar driver (its configuration channel, and its data channel with the
# scan thread) and its datagram decoder.
target_sources(tarsel_sdk PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ETLidarDriver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ETLidarDriverScan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetworkPacketDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetworkAnswer.cpp
)
