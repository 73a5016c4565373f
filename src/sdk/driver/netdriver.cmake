# The network lidar driver and its datagram decoder.
target_sources(tarsel_sdk PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ETLidarDriver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetworkPacketDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetworkAnswer.cpp
)
