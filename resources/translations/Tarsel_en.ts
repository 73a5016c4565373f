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
        <translation>     [Wroking] Model: %1    Firmware: %2.%3   Hardware: %4</translation>
    </message>
    <message>
        <source>%1%2%3%4</source>
        <translation>%1%2%3%4</translation>
    </message>
    <message>
        <source>     [工作] 型号: %1    固件版本: %2.%3   硬件版本: %4   序列号: %5</source>
        <translation>     [Wroking] Model: %1    Firmware: %2.%3   Hardware: %4   serialNumber: %5</translation>
    </message>
    <message>
        <source>[%1]</source>
        <translation>[%1]</translation>
    </message>
</context>
</TS>
