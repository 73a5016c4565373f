<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>Utility</name>
    <message>
        <source>星期一</source>
        <translation>Mon</translation>
    </message>
    <message>
        <source>星期二</source>
        <translation>Tue</translation>
    </message>
    <message>
        <source>星期三</source>
        <translation>Wed</translation>
    </message>
    <message>
        <source>星期四</source>
        <translation>Thu</translation>
    </message>
    <message>
        <source>星期五</source>
        <translation>Fri</translation>
    </message>
    <message>
        <source>星期六</source>
        <translation>Sat</translation>
    </message>
    <message>
        <source>星期天</source>
        <translation>Sun</translation>
    </message>
    <message>
        <source>软件版本</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>软件作者</source>
        <translation>Author</translation>
    </message>
    <message>
        <source>作者昵称</source>
        <translation>Company</translation>
    </message>
    <message>
        <source>发布网站</source>
        <translation>VisitReleaseWebsite</translation>
    </message>
    <message>
        <source>联系邮箱</source>
        <translation>E-mail</translation>
    </message>
    <message>
        <source>编译时间</source>
        <translation>Build Info</translation>
    </message>
    <message>
        <source>版权信息</source>
        <translation>Copyright</translation>
    </message>
    <message>
        <source>Sensor异常<byte value="xd"/>
</source>
        <translation>Sensor Exception<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>Encode异常<byte value="xd"/>
</source>
        <translation>Encode Exception<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>Ref电压异常<byte value="xd"/>
</source>
        <translation>Ref Voltage Exception<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>PD电压异常<byte value="xd"/>
</source>
        <translation>PD Voltage Exception<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>LD电压异常<byte value="xd"/>
</source>
        <translation>LD Voltage Exception<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>数据异常<byte value="xd"/>
</source>
        <translation>Data Exception<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>通讯异常<byte value="xd"/>
</source>
        <translation>Communication Exception<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>Sensor异常</source>
        <translation>Sensor Exception</translation>
    </message>
    <message>
        <source>Encode异常</source>
        <translation>Encode Exception</translation>
    </message>
    <message>
        <source>Ref电压异常</source>
        <translation>Ref Voltage Exception</translation>
    </message>
    <message>
        <source>PD电压异常</source>
        <translation>PD Voltage Exception</translation>
    </message>
    <message>
        <source>LD电压异常</source>
        <translation>LD Voltage Exception</translation>
    </message>
    <message>
        <source>数据异常</source>
        <translation>Data Exception</translation>
    </message>
    <message>
        <source>通讯异常</source>
        <translation>Communication Exception</translation>
    </message>
    <message>
        <source>自动重新连接雷达失败(请检查雷达连接）， 重新尝试中...</source>
        <translation>Automatic reconnection of lidar failed (please check the lidar connection), trying again...</translation>
    </message>
    <message>
        <source>自动连接成功.</source>
        <translation> Auto connect succeeded </translation>
    </message>
    <message>
        <source>正在重新连接雷达......</source>
        <translation> Reconnecting lidar......</translation>
    </message>
    <message>
        <source>无雷达端口, 请接入雷达......</source>
        <translation> No radar port, please connect to the lidar......</translation>
    </message>
    <message>
        <source>获取零位偏移角失败, 重新尝试....</source>
        <translation>Get zero offset angle failed and try again ......</translation>
    </message>
    <message>
        <source>获取零位偏移角度出错，重新获取中．．．</source>
        <translation>Get zero offset angle error and try again ......</translation>
    </message>
    <message>
        <source>获取雷达信息出错，请接入雷达，重新获取中．．．</source>
        <translation>Get lidar device info  error  please connect to the lidar. and try again ......</translation>
    </message>
    <message>
        <source>雷达卡主，尝试恢复中...</source>
        <translation>Lidar Block, Try to recover...</translation>
    </message>
    <message>
        <source>发射或者接收异常中....</source>
        <translation>Sending or Receiving Unit Exception...</translation>
    </message>
    <message>
        <source>正常...</source>
        <translation>Normal...</translation>
    </message>
    <message>
        <source>数据丢失</source>
        <translation>Data Lost</translation>
    </message>
    <message>
        <source>包头错误</source>
        <translation>Package Header Error</translation>
    </message>
    <message>
        <source>包类型出错</source>
        <translation>Package Type Error</translation>
    </message>
    <message>
        <source>第一个采样角出错</source>
        <translation>First Sample Angle Error</translation>
    </message>
    <message>
        <source>最新采样角出错</source>
        <translation>Last Sample Angle Error</translation>
    </message>
    <message>
        <source>校验和错误</source>
        <translation>CheckSum Error</translation>
    </message>
    <message>
        <source>雷达卡住</source>
        <translation>Lidar Block</translation>
    </message>
    <message>
        <source>发射或者接收异常....</source>
        <translation>Sending or Receiving Unit Exception...</translation>
    </message>
    <message>
        <source>串口掉线....</source>
        <translation>Serial Offline...</translation>
    </message>
    <message>
        <source>雷达掉线....</source>
        <translation>Lidar Offline...</translation>
    </message>
    <message>
        <source>数据包丢失....</source>
        <translation>Data Packet Loss...</translation>
    </message>
    <message>
        <source>零位包丢失....</source>
        <translation>Zero Packet Loss...</translation>
    </message>
    <message>
        <source>     [工作] 型号: %1    固件版本: %2.%3   硬件版本: %4</source>
        <translation>     [Working] Model: %1    Firmware: %2.%3   Hardware: %4</translation>
    </message>
    <message>
        <source>%1%2%3%4</source>
        <translation>%1%2%3%4</translation>
    </message>
    <message>
        <source>     [工作] 型号: %1    固件版本: %2.%3   硬件版本: %4   序列号: %5</source>
        <translation>     [Working] Model: %1    Firmware: %2.%3   Hardware: %4   serialNumber: %5</translation>
    </message>
    <message>
        <source>[%1]</source>
        <translation>[%1]</translation>
    </message>
</context>
<context>
    <name>TarselMainWindow</name>
    <message>
        <source>雷达客户端</source>
        <translation>Lidar Client</translation>
    </message>
    <message>
        <source>ctrl+alt+a</source>
        <translation>ctrl+alt+a</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>导出到Excel</source>
        <translation>Export To Excel</translation>
    </message>
    <message>
        <source>工具</source>
        <translation>Tool</translation>
    </message>
    <message>
        <source>记录与回放</source>
        <translation>Record and Play</translation>
    </message>
    <message>
        <source>滤波</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>均值与标准差</source>
        <translation>Mean And STD</translation>
    </message>
    <message>
        <source>显示</source>
        <translation>View</translation>
    </message>
    <message>
        <source>保存到数据库</source>
        <translation>Save As DataBase</translation>
    </message>
    <message>
        <source>零位调整</source>
        <translation>Zero Angle Adjustment</translation>
    </message>
    <message>
        <source>启动调试</source>
        <translation>DebugON</translation>
    </message>
    <message>
        <source>数据</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>数据库显示</source>
        <translation>Database View</translation>
    </message>
    <message>
        <source>数据图</source>
        <translation>Data Graph</translation>
    </message>
    <message>
        <source>激光里程计</source>
        <translation>Laser odometry</translation>
    </message>
    <message>
        <source>光强直方图</source>
        <translation>Intensity histogram </translation>
    </message>
    <message>
        <source>选项</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>链接</source>
        <translation>Link</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>连接</source>
        <translation>connect</translation>
    </message>
    <message>
        <source>调整扫描频率</source>
        <translation>Adjust Scan Frequency</translation>
    </message>
    <message>
        <source>后退</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>前进</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>录制</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>逆时针旋转</source>
        <translation>Counter clockwise rotation</translation>
    </message>
    <message>
        <source>顺时针旋转</source>
        <translation>Clockwise rotation</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>TailFilter</source>
        <translation>TailFilter</translation>
    </message>
    <message>
        <source>%1(%2)Hz</source>
        <translation>%1(%2)Hz</translation>
    </message>
    <message>
        <source>%1Hz</source>
        <translation>%1Hz</translation>
    </message>
    <message>
        <source>%1(%2)K</source>
        <translation>%1(%2)K</translation>
    </message>
    <message>
        <source>%1K</source>
        <translation>%1K</translation>
    </message>
    <message>
        <source>%1/%2</source>
        <translation>%1/%2</translation>
    </message>
    <message>
        <source>打开文件</source>
        <translation>Open File</translation>
    </message>
    <message>
        <source>打开播放文件失败！！</source>
        <translation>Failed to open play file ! !</translation>
    </message>
    <message>
        <source>播放文件太大，内存无法容纳！！</source>
        <translation>The play file is too large to fit in memory ! !</translation>
    </message>
    <message>
        <source>打开数据包错误</source>
        <translation>Failed to open data package</translation>
    </message>
    <message>
        <source>%1</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>ROS数据包</source>
        <translation>ROS Bag Package</translation>
    </message>
    <message>
        <source>无激光数据！！</source>
        <translation>No Lidar Data</translation>
    </message>
    <message>
        <source>读取数据包失败：%1</source>
        <translation>Failed to read data package: %1</translation>
    </message>
    <message>
        <source>写入录制文件失败，录制已停止，之前录制的数据已保存：%1</source>
        <translation>Failed to write the record file; recording stopped. Everything recorded before it is kept: %1</translation>
    </message>
    <message>
        <source>皮肤</source>
        <translation>Skins</translation>
    </message>
    <message>
        <source>Qt默认样式</source>
        <translation>QtDefault</translation>
    </message>
    <message>
        <source>软件风格</source>
        <translation>StyleSheet</translation>
    </message>
    <message>
        <source>重启软件生效</source>
        <translation>Restart Application to Effective</translation>
    </message>
    <message>
        <source>软件样式已更改，重启软件后即可使用默认样式</source>
        <translation>The application style sheet has been changed, please restart the application to effective</translation>
    </message>
    <message>
        <source>重启生效</source>
        <translation>Restart to Effective</translation>
    </message>
    <message>
        <source>软件语言包已更改，重启软件生效！</source>
        <translation>The language packet has been changed, please restart the application to effective!</translation>
    </message>
    <message>
        <source>官方网站</source>
        <translation>Official website</translation>
    </message>
    <message>
        <source>官方SDK</source>
        <translation>Official SDK</translation>
    </message>
    <message>
        <source>官方文档</source>
        <translation>Official Document</translation>
    </message>
    <message>
        <source>下载官方USB驱动</source>
        <translation>Download USB Driver</translation>
    </message>
    <message>
        <source>关于软件</source>
        <translation>About Software</translation>
    </message>
    <message>
        <source>关于配置</source>
        <translation>About Config</translation>
    </message>
    <message>
        <source>获取SDK源码</source>
        <translation>Download SDK Source</translation>
    </message>
    <message>
        <source>检查更新</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>更多信息</source>
        <translation>More Information</translation>
    </message>
    <message>
        <source>关于插件...</source>
        <translation>About Plugins...</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>     [待机] 型号: %1</source>
        <translation>     [Standy] Model: %1</translation>
    </message>
    <message>
        <source>     [待机] 型号: %1    固件版本: %2.%3   硬件版本: %4   序列号: %5</source>
        <translation>     [Standy] Model: %1    Firmware: %2.%3   Hardware: %4   serialNumber: %5</translation>
    </message>
    <message>
        <source>Bag (*.qvbag)</source>
        <translation>Bag (*.qvbag)</translation>
    </message>
    <message>
        <source>Bag (*.qvbag);; CLF (*.clf);;rosbag (*.bag)</source>
        <translation>Bag (*.qvbag);; CLF (*.clf);;rosbag (*.bag)</translation>
    </message>
    <message>
        <source>Excel(*.xlsx)</source>
        <translation>Excel(*.xlsx)</translation>
    </message>
    <message>
        <source>connect</source>
        <translation>connect</translation>
    </message>
    <message>
        <source>disconnect</source>
        <translation>disconnect</translation>
    </message>
    <message>
        <source>保存数据</source>
        <translation>Save As Data</translation>
    </message>
    <message>
        <source>保存零位成功...</source>
        <translation>Zero Angle saved successfully...</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>初始化失败</source>
        <translation>initialization failed</translation>
    </message>
    <message>
        <source>可用话题列表</source>
        <translation>List of available topics </translation>
    </message>
    <message>
        <source>启动雷达失败！！！
</source>
        <translation>Failed to start lidar！！！
</translation>
    </message>
    <message>
        <source>工作</source>
        <translation>Working</translation>
    </message>
    <message>
        <source>帧数</source>
        <translation>Number of frames</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>serialNumber</translation>
    </message>
    <message>
        <source>当前矫正角度为零， 无需矫正</source>
        <translation>The current correction angle is zero and no correction is needed</translation>
    </message>
    <message>
        <source>当前雷达正在工作</source>
        <translation>Lidar is Working</translation>
    </message>
    <message>
        <source>录制文件</source>
        <translation>Record File</translation>
    </message>
    <message>
        <source>待机</source>
        <translation>Standy</translation>
    </message>
    <message>
        <source>打开串口失败！！！
</source>
        <translation>Failed to open serial port ! ! !
</translation>
    </message>
    <message>
        <source>地址 %1 的雷达没有应答！！！
</source>
        <translation>The lidar at %1 did not answer ! ! !
</translation>
    </message>
    <message>
        <source>打开录制文件失败！！</source>
        <translation>Failed to open record file ! !</translation>
    </message>
    <message>
        <source>打开播放文件</source>
        <translation>QvBag File</translation>
    </message>
    <message>
        <source>播放文件</source>
        <translation>Play File</translation>
    </message>
    <message>
        <source>播放文件(%1)存在，是否换播放文件?</source>
        <translation>Play file(%1) exists, whether to change the play file?</translation>
    </message>
    <message>
        <source>播放话题:</source>
        <translation>Play Topic:</translation>
    </message>
    <message>
        <source>数据库表名</source>
        <translation>DataBase Table Name</translation>
    </message>
    <message>
        <source>断开</source>
        <translation>disconnect</translation>
    </message>
    <message>
        <source>新消息</source>
        <translation>New Message</translation>
    </message>
    <message>
        <source>无法创建数据表：%1</source>
        <translation>Cannot create the data table: %1</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>正在保存零位偏移(%1°)中...</source>
        <translation>Saving zero offset(%1)...</translation>
    </message>
    <message>
        <source>正在连接雷达 ......</source>
        <translation>Connecting to lidar ......</translation>
    </message>
    <message>
        <source>没有启动雷达</source>
        <translation>Lidar is not working</translation>
    </message>
    <message>
        <source>测量数据未能写入数据表 %1：%2</source>
        <translation>Measurements could not be written to the table %1: %2</translation>
    </message>
    <message>
        <source>端口检测</source>
        <translation>Check Port</translation>
    </message>
    <message>
        <source>表名:</source>
        <translation>Table Name:</translation>
    </message>
    <message>
        <source>角度(°):</source>
        <translation>Angle(°):</translation>
    </message>
    <message>
        <source>解锁鼠标追踪</source>
        <translation>Unlock Mouse</translation>
    </message>
    <message>
        <source>跳转到帧数:</source>
        <translation>Jump to frame number:</translation>
    </message>
    <message>
        <source>连接雷达失败！！</source>
        <translation>Failed to connect lidar ! !</translation>
    </message>
    <message>
        <source>锁住鼠标追踪</source>
        <translation>Lock Mouse</translation>
    </message>
    <message>
        <source>零位校准角度</source>
        <translation>Zero calibration angle</translation>
    </message>
    <message>
        <source>%1
其余消息照常播放。</source>
        <translation>%1
The other messages play.</translation>
    </message>
</context>
<context>
    <name>TarselMoreInformation</name>
    <message>
        <source>关于软件</source>
        <translation>About Software</translation>
    </message>
    <message>
        <source>使用手册</source>
        <translation>User Manual</translation>
    </message>
    <message>
        <source>第三方开源</source>
        <translation>3rd</translation>
    </message>
    <message>
        <source>发布历史</source>
        <translation>History</translation>
    </message>
    <message>
        <source>开发人员</source>
        <translation>Developer</translation>
    </message>
    <message>
        <source>v0.1.2 2020年04月04日</source>
        <translation>v0.1.2 2020.04.04</translation>
    </message>
    <message>
        <source>增加距离测距图和数据库</source>
        <translation>Add Data Graph and Database</translation>
    </message>
    <message>
        <source>v0.0.3 2020年01月03日</source>
        <translation>v0.0.3 2020.01.03</translation>
    </message>
    <message>
        <source>增加滤波和标准差</source>
        <translation>Add Filter</translation>
    </message>
    <message>
        <source>v0.0.2 2019年12月31日</source>
        <translation>v0.0.2 2019.12.31</translation>
    </message>
    <message>
        <source>增加播放与录制</source>
        <translation>Add Play and Record</translation>
    </message>
    <message>
        <source>v0.0.1 2019年12月30日</source>
        <translation>v0.0.1 2019.12.30</translation>
    </message>
    <message>
        <source>全新发布</source>
        <translation>New Release</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>严重错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>无法创建数据库
原因：%1</source>
        <translation>Failed to create database.
Reason: %1</translation>
    </message>
    <message>
        <source>Manager</source>
        <translation>Manager</translation>
    </message>
    <message>
        <source>Creating database...</source>
        <translation>Creating database...</translation>
    </message>
</context>
<context>
    <name>Plot</name>
    <message>
        <source>角度: %1 | 距离: %2(%3)</source>
        <translation>Angle: %1 | Distance: %2(%3)</translation>
    </message>
    <message>
        <source>角度: 000.0000 | 距离: 00000</source>
        <translation>Angle: 000.0000 | Distance: 00000</translation>
    </message>
    <message>
        <source>均值: %1 | %2</source>
        <translation>Mean: %1 | %2</translation>
    </message>
    <message>
        <source>均值: 00.000 | 00.000</source>
        <translation>Mean: 00.000 | 00.000</translation>
    </message>
    <message>
        <source>标准差: %1</source>
        <translation>STD: %1</translation>
    </message>
    <message>
        <source>标准差: 00000.000</source>
        <translation>STD: 00000.000</translation>
    </message>
    <message>
        <source>最小最大值: %1 | %2</source>
        <translation>Min And Max: %1 | %2</translation>
    </message>
    <message>
        <source>最小最大值: 00000.000 | 00000.000</source>
        <translation>Min And Max: 00000.000 | 00000.000</translation>
    </message>
</context>
<context>
    <name>TarselScanDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>正在连接雷达 ......</source>
        <translation>Connecting to lidar ......</translation>
    </message>
</context>
<context>
    <name>ScreenWidget</name>
    <message>
        <source>保存当前截图</source>
        <translation>Save current screenshot</translation>
    </message>
    <message>
        <source>保存全屏截图</source>
        <translation>Save full screenshots</translation>
    </message>
    <message>
        <source>截图另存为</source>
        <translation>Saved as</translation>
    </message>
    <message>
        <source>全屏另存为</source>
        <translation>Full screenshot as Saved as</translation>
    </message>
    <message>
        <source>退出截图</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>截图范围：( %1 x %2 ) - ( %3 x %4 )  图片大小：( %5 x %6 )</source>
        <translation>Screenshot range：( %1 x %2 ) - ( %3 x %4 )  Size：( %5 x %6 )</translation>
    </message>
    <message>
        <source>保存图片</source>
        <translation>Save picture</translation>
    </message>
    <message>
        <source>未选择截图范围，没有保存图片。</source>
        <translation>No area is selected: nothing was saved.</translation>
    </message>
    <message>
        <source>没有截取到屏幕图像，没有保存图片。</source>
        <translation>The screen could not be captured: nothing was saved.</translation>
    </message>
    <message>
        <source>无法创建文件夹 %1</source>
        <translation>Could not create the folder %1</translation>
    </message>
    <message>
        <source>无法保存截图 %1：%2</source>
        <translation>Could not save the screenshot %1: %2</translation>
    </message>
    <message>
        <source>文件名已全部被占用</source>
        <translation>Every file name is taken</translation>
    </message>
</context>
<context>
    <name>TarselUpdateManager</name>
    <message>
        <source>检查更新</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>当前版本</source>
        <translation>Current Version</translation>
    </message>
    <message>
        <source>更新版本</source>
        <translation>New Version</translation>
    </message>
    <message>
        <source>（未检测）</source>
        <translation>(Unchecked)</translation>
    </message>
    <message>
        <source>检查更新进度</source>
        <translation>Check for Update Progress</translation>
    </message>
    <message>
        <source>软件已是最新版本，无需更新</source>
        <translation>There is no new verson to update</translation>
    </message>
    <message>
        <source>新版本信息</source>
        <translation>New Features</translation>
    </message>
    <message>
        <source>下载列表</source>
        <translation>Download List</translation>
    </message>
    <message>
        <source>自动检测更新</source>
        <translation>Auto Check for Update</translation>
    </message>
    <message>
        <source>发布网站</source>
        <translation>VisitReleaseWebsite</translation>
    </message>
    <message>
        <source>无法获取更新信息或者无可用发布版本</source>
        <translation>Can not get the update information</translation>
    </message>
    <message>
        <source>源码</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>检查更新超时</source>
        <translation>The update check timed out</translation>
    </message>
    <message>
        <source>更新信息过大</source>
        <translation>The update information is too large</translation>
    </message>
    <message>
        <source>更新服务器地址无效：%1</source>
        <translation>Invalid update server address: %1</translation>
    </message>
</context>
<context>
    <name>TarselDownloadItemWidget</name>
    <message>
        <source>下载</source>
        <translation>Download</translation>
    </message>
</context>
<context>
    <name>DataPlot</name>
    <message>
        <source>保存到图像</source>
        <translation>Save As Image</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>距离</source>
        <translation>Range</translation>
    </message>
    <message>
        <source>range</source>
        <translation>range</translation>
    </message>
    <message>
        <source>mean</source>
        <translation>mean</translation>
    </message>
    <message>
        <source>angle</source>
        <translation>angle</translation>
    </message>
    <message>
        <source>角度</source>
        <translation>Angle</translation>
    </message>
    <message>
        <source>最小: %1 最大: %2 均值: %3</source>
        <translation>Min: %1 Max: %2 Avg: %3</translation>
    </message>
    <message>
        <source>航向角度: %1</source>
        <translation>Yaw Angle: %1</translation>
    </message>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
</context>
<context>
    <name>QcustomPlotForm</name>
    <message>
        <source>光强图</source>
        <translation>Intensity Graph</translation>
    </message>
    <message>
        <source>保存到图像</source>
        <translation>Save As Image</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>点数</source>
        <translation>Count</translation>
    </message>
    <message>
        <source>光强</source>
        <translation>Intensity</translation>
    </message>
    <message>
        <source>mean</source>
        <translation>mean</translation>
    </message>
</context>
<context>
    <name>ChartSupport</name>
    <message>
        <source>保存成图像</source>
        <translation>Save As Image</translation>
    </message>
    <message>
        <source>PNG image (*.png)</source>
        <translation>PNG image (*.png)</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failure</translation>
    </message>
    <message>
        <source>图像无法保存到 %1</source>
        <translation>The image could not be saved to %1</translation>
    </message>
</context>
<context>
    <name>DataBaseForm</name>
    <message>
        <source>记录数据</source>
        <translation>Record Data</translation>
    </message>
    <message>
        <source>查询日期：</source>
        <translation>Query Data :</translation>
    </message>
    <message>
        <source>至</source>
        <translation>To</translation>
    </message>
    <message>
        <source>按雷达名查询：</source>
        <translation>Search by lidar name :</translation>
    </message>
    <message>
        <source>请输入雷达名...</source>
        <translation>Please enter the lidar name...</translation>
    </message>
    <message>
        <source>按序列号查询:</source>
        <translation>Search by serial number :</translation>
    </message>
    <message>
        <source>请输入序列号...</source>
        <translation>Please enter the serial number...</translation>
    </message>
    <message>
        <source>表：</source>
        <translation>Table :</translation>
    </message>
    <message>
        <source>查询如下</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>输出图</source>
        <translation>Export To Graph</translation>
    </message>
    <message>
        <source>导出为Excle</source>
        <translation>Export To Excel</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>序列号</source>
        <translation>serialNumber</translation>
    </message>
    <message>
        <source>雷达名</source>
        <translation>LidarName</translation>
    </message>
    <message>
        <source>角度</source>
        <translation>Angle</translation>
    </message>
    <message>
        <source>距离</source>
        <translation>Range</translation>
    </message>
    <message>
        <source>删除行</source>
        <translation>Delete Row</translation>
    </message>
    <message>
        <source>是否删除当前行？</source>
        <translation> Delete current row or not ?</translation>
    </message>
    <message>
        <source>删除表</source>
        <translation>Delete Table</translation>
    </message>
    <message>
        <source>是否删除当前表？</source>
        <translation> Delete current table or not ?</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>Excel(*.xlsx)</source>
        <translation>Excel(*.xlsx)</translation>
    </message>
</context>
<context>
    <name>ExportResultBox</name>
    <message>
        <source>失败</source>
        <translation>Failure</translation>
    </message>
    <message>
        <source>文件导出失败!!!</source>
        <translation>File export Failed!!!</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Finished</translation>
    </message>
    <message>
        <source>文件已经导出，是否现在打开？</source>
        <translation>The File has been exported, is it open now?</translation>
    </message>
</context>
<context>
    <name>MeasurementWorkbook</name>
    <message>
        <source>角度</source>
        <translation>Angle</translation>
    </message>
    <message>
        <source>距离</source>
        <translation>Range</translation>
    </message>
    <message>
        <source>信号强度</source>
        <translation>Intensity</translation>
    </message>
    <message>
        <source>表格超出了 Excel 工作表的大小</source>
        <translation>The table is larger than an Excel worksheet holds</translation>
    </message>
</context>
<context>
    <name>DBObject</name>
    <message>
        <source>无法创建本地数据库
原因：%1</source>
        <translation>Failed to create the local database.
Reason: %1</translation>
    </message>
    <message>
        <source>无法创建数据库
原因：%1</source>
        <translation>Failed to create database.
Reason: %1</translation>
    </message>
    <message>
        <source>创建表(%1)失败: %2</source>
        <translation>Failed to create table (%1): %2</translation>
    </message>
    <message>
        <source>尝试(%1)次，写入数据依然失败, 请联系管理员!!!</source>
        <translation>Tried %1 times and writing the data still fails, please contact the administrator!!!</translation>
    </message>
    <message>
        <source>重新连接数据库失败[%1].</source>
        <translation>Reconnecting to the database failed [%1].</translation>
    </message>
    <message>
        <source>重新连接本地数据库失败[%1].</source>
        <translation>Reconnecting to the local database failed [%1].</translation>
    </message>
    <message>
        <source>记录无法写入表(%1)，已搁置: %2</source>
        <translation>A record could not be written to table (%1) and was set aside: %2</translation>
    </message>
    <message>
        <source>记录无法写入服务器表(%1)，已保存在本地副本中: %2</source>
        <translation>A record could not be written to the server table (%1) and was kept in the local copy: %2</translation>
    </message>
    <message>
        <source>%1 条记录无法推送到服务器表(%2)，保留在本地副本中: %3</source>
        <translation>%1 records could not be pushed to the server table (%2) and stay in the local copy: %3</translation>
    </message>
    <message>
        <source>服务器不支持加密连接 (TLS)</source>
        <translation>The server does not offer an encrypted connection (TLS)</translation>
    </message>
</context>
<context>
    <name>DataManager</name>
    <message>
        <source>正在同步数据(%1)到服务器, 请稍等.....</source>
        <translation>Synchronising data (%1) to the server, please wait.....</translation>
    </message>
</context>
<context>
    <name>DataManagerMessageBoxes</name>
    <message>
        <source>数据库异常</source>
        <translation>Database Error</translation>
    </message>
    <message>
        <source>数据库密码</source>
        <translation>Database Password</translation>
    </message>
    <message>
        <source>%1 在 %2 的密码:</source>
        <translation>Password of %1 at %2:</translation>
    </message>
</context>
<context>
    <name>LidarModelFile</name>
    <message>
        <source>无法读取 %1：%2。文件未作改动。</source>
        <translation>Cannot read %1: %2. The file was left unchanged.</translation>
    </message>
    <message>
        <source>这是一个文件夹</source>
        <translation>it is a folder</translation>
    </message>
    <message>
        <source>%1 不是有效的雷达型号列表。文件未作改动。</source>
        <translation>%1 is not a valid list of lidar models. The file was left unchanged.</translation>
    </message>
    <message>
        <source>%1 的第 %2 个条目含有本程序无法原样写回的内容。文件未作改动。</source>
        <translation>Entry %2 of %1 holds something this program cannot write back as it is. The file was left unchanged.</translation>
    </message>
</context>
<context>
    <name>AddUserDlg</name>
    <message>
        <source>雷达名：</source>
        <translation>LidarName :</translation>
    </message>
    <message>
        <source>波特率：</source>
        <translation>Baud Rate:</translation>
    </message>
    <message>
        <source>采样频率：</source>
        <translation>SampleRate :</translation>
    </message>
    <message>
        <source>通讯通道：</source>
        <translation>Channel :</translation>
    </message>
    <message>
        <source>返回码：</source>
        <translation>Code :</translation>
    </message>
    <message>
        <source>信号质量：</source>
        <translation>Intensity :</translation>
    </message>
    <message>
        <source>雷达类型：</source>
        <translation>LidarType :</translation>
    </message>
    <message>
        <source>零位方向：</source>
        <translation>azimuthOrigin :</translation>
    </message>
    <message>
        <source>雷达DTR :</source>
        <translation>LidarDTR :</translation>
    </message>
    <message>
        <source>无二级解析:</source>
        <translation>noSecondLevel:</translation>
    </message>
    <message>
        <source>单通道</source>
        <translation>Single</translation>
    </message>
    <message>
        <source>双通道</source>
        <translation>Dual</translation>
    </message>
    <message>
        <source>自定义</source>
        <translation>custom</translation>
    </message>
    <message>
        <source>右</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>顶部</source>
        <translation>Top</translation>
    </message>
    <message>
        <source>左</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>底部</source>
        <translation>Bottom</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>请输入雷达名</source>
        <translation>Please enter the lidar name</translation>
    </message>
    <message>
        <source>请选择波特率</source>
        <translation>Please select baudrate</translation>
    </message>
    <message>
        <source>雷达名已经存在，请重新输入</source>
        <translation>Lidar name already exists, Please re-enter</translation>
    </message>
    <message>
        <source>该名称已被保留，请重新输入</source>
        <translation>This name is reserved, Please re-enter</translation>
    </message>
    <message>
        <source>严重错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>抱歉，雷达型号添加失败。
错误原因：</source>
        <translation>Sorry, the lidar model failed to add the cause of the error:</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>添加成功</source>
        <translation>Added successfully</translation>
    </message>
</context>
<context>
    <name>ShowUserDlg</name>
    <message>
        <source>雷达名：</source>
        <translation>LidarName :</translation>
    </message>
    <message>
        <source>波特率：</source>
        <translation>Baud Rate:</translation>
    </message>
    <message>
        <source>采样频率：</source>
        <translation>SampleRate :</translation>
    </message>
    <message>
        <source>通讯通道：</source>
        <translation>Channel :</translation>
    </message>
    <message>
        <source>返回码：</source>
        <translation>Code :</translation>
    </message>
    <message>
        <source>信号质量：</source>
        <translation>Intensity :</translation>
    </message>
    <message>
        <source>雷达类型：</source>
        <translation>LidarType :</translation>
    </message>
    <message>
        <source>零位方向：</source>
        <translation>azimuthOrigin :</translation>
    </message>
    <message>
        <source>雷达DTR :</source>
        <translation>LidarDTR :</translation>
    </message>
    <message>
        <source>无二级解析:</source>
        <translation>noSecondLevel:</translation>
    </message>
    <message>
        <source>单通道</source>
        <translation>Single</translation>
    </message>
    <message>
        <source>双通道</source>
        <translation>Dual</translation>
    </message>
    <message>
        <source>自定义</source>
        <translation>custom</translation>
    </message>
    <message>
        <source>右</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>顶部</source>
        <translation>Top</translation>
    </message>
    <message>
        <source>左</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>底部</source>
        <translation>Bottom</translation>
    </message>
</context>
<context>
    <name>TarselLoginDlg</name>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>无雷达端口！</source>
        <translation>No lidar port !</translation>
    </message>
    <message>
        <source>网络端口无效：%1</source>
        <translation>Invalid network port: %1</translation>
    </message>
    <message>
        <source>雷达型号</source>
        <translation>LidarModel</translation>
    </message>
    <message>
        <source>无当前雷达型号!</source>
        <translation>No current lidar model !</translation>
    </message>
    <message>
        <source>删除型号</source>
        <translation>delete model</translation>
    </message>
    <message>
        <source>默认雷达型号不能删除</source>
        <translation>Default lidar model cannot be deleted</translation>
    </message>
    <message>
        <source>是否删除当前雷达型号？</source>
        <translation>Delete the current lidar model?</translation>
    </message>
    <message>
        <source>严重错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>抱歉，雷达型号删除失败。
错误原因：</source>
        <translation>Sorry, the lidar model failed to delete the cause of the error:</translation>
    </message>
    <message>
        <source>初始化雷达</source>
        <translation>initialize the lidar</translation>
    </message>
    <message>
        <source>初始化雷达失败: %1(%2)！！</source>
        <translation>Failed to initialize lidar : %1(%2) ! !</translation>
    </message>
    <message>
        <source>打开串口失败</source>
        <translation>Failed to open serial port</translation>
    </message>
    <message>
        <source>地址 %1 的雷达没有应答</source>
        <translation>The lidar at %1 did not answer</translation>
    </message>
    <message>
        <source>获取设备信息失败</source>
        <translation>Get device information failed</translation>
    </message>
    <message>
        <source>重启生效</source>
        <translation>Restart to Effective</translation>
    </message>
    <message>
        <source>软件语言包已更改，重启软件生效！</source>
        <translation>The language packet has been changed, please restart the application to effective!</translation>
    </message>
</context>
<context>
    <name>QtStyleSheetApi</name>
    <message>
        <source>黑色</source>
        <translation>Black</translation>
    </message>
    <message>
        <source>蓝黑色</source>
        <translation>BlueBlack</translation>
    </message>
    <message>
        <source>视频黑色</source>
        <translation>VideoBlack</translation>
    </message>
    <message>
        <source>蓝色</source>
        <translation>Blue</translation>
    </message>
    <message>
        <source>深黑色</source>
        <translation>DeepBlack</translation>
    </message>
    <message>
        <source>深蓝色</source>
        <translation>DeepBlue</translation>
    </message>
    <message>
        <source>深灰色</source>
        <translation>DeepGray</translation>
    </message>
    <message>
        <source>扁平黑色</source>
        <translation>FlatBlack</translation>
    </message>
    <message>
        <source>扁平蓝色</source>
        <translation>FlatBlue</translation>
    </message>
    <message>
        <source>扁平白色</source>
        <translation>FlatWhite</translation>
    </message>
    <message>
        <source>灰色</source>
        <translation>Gray</translation>
    </message>
    <message>
        <source>浅黑色</source>
        <translation>LightBlack</translation>
    </message>
    <message>
        <source>浅蓝色</source>
        <translation>LightBlue</translation>
    </message>
    <message>
        <source>浅灰色</source>
        <translation>LightGray</translation>
    </message>
    <message>
        <source>PS黑色</source>
        <translation>PSBlack</translation>
    </message>
    <message>
        <source>紫色</source>
        <translation>Purple</translation>
    </message>
    <message>
        <source>银色</source>
        <translation>Silver</translation>
    </message>
</context>
<context>
    <name>UserManualDialog</name>
    <message>
        <source>使用手册</source>
        <translation>User Manual</translation>
    </message>
    <message>
        <source>以后不在弹出</source>
        <translation>Not Popping up, Later</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>重启生效</source>
        <translation>Restart to Effective</translation>
    </message>
    <message>
        <source>软件语言包已更改，重启软件生效！</source>
        <translation>The language packet has been changed, please restart the application to effective!</translation>
    </message>
</context>
</TS>
