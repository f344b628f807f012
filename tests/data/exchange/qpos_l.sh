#!/bin/sh
# A point-of-sale program that never ends by itself.
while :; do sleep 0.2; done
