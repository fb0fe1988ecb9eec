sudo dpkg-statoverride --update --add root havakko 1775 /var/lib/prometheus/node-exporter
sudo systemctl enable --now havakko-metrics.timer
